"""The scripts the client sends to PowerShell, line by line, and a reader
that recognises them. A template line is fixed text with value slots:
  <lit>   one single-quoted literal, read by PowerShell's quoting rules
  <lits>  single-quoted literals separated by ","
  <int>   a decimal integer
  <ints>  decimal integers separated by ","
Everything else must stand exactly as written."""
import re

import winsim_common as w

ROUTE_CAPTURE = [
    "$ErrorActionPreference = 'SilentlyContinue'",
    "function Pick-Route([string]$family, [string]$prefix) {",
    "  $routes = Get-NetRoute -AddressFamily $family -DestinationPrefix $prefix |",
    "    Where-Object {",
    "      $_.NextHop -and",
    "      $_.NextHop -ne '0.0.0.0' -and",
    "      $_.NextHop -ne '::' -and",
    "      $_.InterfaceAlias -notmatch 'WireGuard|Tarvolo'",
    "    }",
    "",
    "  $best = $routes | ForEach-Object {",
    "    $ifMetric = 0",
    "    try {",
    "      $ifMetric = (Get-NetIPInterface -AddressFamily $family -InterfaceIndex $_.InterfaceIndex -ErrorAction Stop).InterfaceMetric",
    "    } catch {}",
    "    [pscustomobject]@{ Route = $_; TotalMetric = ([int]$_.RouteMetric + [int]$ifMetric) }",
    "  } | Sort-Object TotalMetric | Select-Object -First 1",
    "",
    "  if ($null -ne $best) {",
    "    $r = $best.Route",
    "    Write-Output ($family + '|' + $r.NextHop + '|' + $r.InterfaceIndex)",
    "  }",
    "}",
    "Pick-Route 'IPv4' '0.0.0.0/0'",
    "Pick-Route 'IPv6' '::/0'",
]

DNS_CAPTURE = [
    "$ErrorActionPreference='SilentlyContinue'",
    "$indices=@(<ints>)",
    "$seen=@{}",
    "foreach($idx in $indices){",
    "  Get-DnsClientServerAddress -InterfaceIndex $idx -ErrorAction SilentlyContinue | ForEach-Object {",
    "    foreach($a in $_.ServerAddresses){",
    "      if($a -and -not $seen.ContainsKey($a)){ $seen[$a]=1; Write-Output $a }",
    "    }",
    "  }",
    "}",
]

ROUTE_ADD = [
    "$ErrorActionPreference='Stop'",
    "$p=<lit>; $gw=<lit>; $idx=<int>",
    "$old=Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw }",
    "if (-not $old) { New-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -NextHop $gw -RouteMetric 1 -PolicyStore ActiveStore | Out-Null }",
    "$check=Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw } | Select-Object -First 1",
    "if (-not $check) { throw ('BYPASS_ROUTE_VERIFY_FAILED:' + $p) }",
    "Write-Output ('OK|' + $p + '|' + $gw + '|' + $idx)",
]

ROUTE_REMOVE = [
    "$p=<lit>; $gw=<lit>; $idx=<int>",
    "Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw } | Remove-NetRoute -Confirm:$false -ErrorAction SilentlyContinue",
]

# The routes to many prefixes through one gateway and interface: one
# Get-NetRoute for the interface, one Remove-NetRoute pipeline, and one more
# Get-NetRoute that names what is left.
ROUTES_REMOVE = [
    "$gw=<lit>; $idx=<int>",
    "$ps=@{}; foreach ($p in @(<lits>)) { $ps[$p]=1 }",
    "$routes=Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw -and $ps.ContainsKey($_.DestinationPrefix) }",
    "if ($routes) { $routes | Remove-NetRoute -Confirm:$false -ErrorAction SilentlyContinue }",
    "$left=Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw -and $ps.ContainsKey($_.DestinationPrefix) }",
    "foreach ($r in $left) { Write-Output ('LEFT|' + $r.DestinationPrefix) }",
]

# The routes of one interface through one gateway, one "HAVE|" line each:
# what the follower compares with the run's records.
ROUTES_LIST = [
    "$gw=<lit>; $idx=<int>",
    "Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { $_.NextHop -eq $gw } | ForEach-Object { Write-Output ('HAVE|' + $_.DestinationPrefix) }",
]

NRPT_INSTALL = [
    "$ErrorActionPreference='Stop'",
    "if(-not (Get-Command Add-DnsClientNrptRule -ErrorAction SilentlyContinue)){ throw 'NRPT_NOT_AVAILABLE' }",
    "$namespaces=@(<lits>)",
    "foreach($ns in $namespaces){",
    "  Add-DnsClientNrptRule -Namespace $ns -NameServers '127.0.0.1' -Comment <lit> -DisplayName ('Tarvolo Bypass ' + $ns) -ErrorAction Stop | Out-Null",
    "}",
    "Clear-DnsClientCache -ErrorAction SilentlyContinue",
    "$count=(Get-DnsClientNrptRule -ErrorAction Stop | Where-Object { $_.Comment -eq <lit> }).Count",
    "if($count -lt $namespaces.Count){ throw 'NRPT_VERIFY_FAILED' }",
]

NRPT_REMOVE = [
    "$ErrorActionPreference='SilentlyContinue'",
    "Get-DnsClientNrptRule -ErrorAction SilentlyContinue |",
    "  Where-Object { $_.Comment -eq <lit> } |",
    "  Remove-DnsClientNrptRule -Force -ErrorAction SilentlyContinue",
    "Clear-DnsClientCache -ErrorAction SilentlyContinue",
]

FIREWALL_CLEANUP = [
    "$ErrorActionPreference='SilentlyContinue'",
    "Get-NetFirewallRule -Group <lit> -ErrorAction SilentlyContinue | Remove-NetFirewallRule -ErrorAction SilentlyContinue",
    "if(Test-Path -LiteralPath <lit>){",
    "  Get-Content -LiteralPath <lit> | ForEach-Object {",
    "    $id=$_.Trim()",
    "    if($id){ Remove-NetFirewallDynamicKeywordAddress -Id $id -Confirm:$false -ErrorAction SilentlyContinue }",
    "  }",
    "}",
]

SIGNATURE = ["$s=Get-AuthenticodeSignature -LiteralPath <lit>; Write-Output ([string]$s.Status); "
             "if($s.SignerCertificate){ "
             "Write-Output $s.SignerCertificate.GetNameInfo('SimpleName', $false) }"]

PROCESS_QUERY = ["$p=Get-CimInstance Win32_Process -Filter ('ProcessId=' + <int>); "
                 "if($p){ Write-Output $p.Name; Write-Output $p.CommandLine }"]

ELEVATE = ["Start-Process -FilePath <lit> -Verb RunAs"]

# Loads the modules of the networking scripts into a warm PowerShell ahead
# of its first tunnel script; changes nothing.
MODULES_LOAD = ["Import-Module -Name \"$PSHOME\\Modules\\NetTCPIP\", \"$PSHOME\\Modules\\DnsClient\", \"$PSHOME\\Modules\\NetSecurity\" -ErrorAction SilentlyContinue"]

# A batch for a warm PowerShell that reads its commands from standard input
# (powershell.exe -Command -). PowerShell runs each statement there as if
# typed at a prompt, so the batch is one statement: a script block run with
# "&", ended by an empty line. Each script sits in a block of its own
# (its variables and error preference stay inside), without empty lines,
# followed by the marker line that tells its outcome; a last marker line
# ends the batch.
BATCH_BEGIN = "& {"
SCRIPT_BEGIN = "try { & {"
SCRIPT_END = ("} ; Write-Output <lit> } catch { Write-Output (<lit> + "
              "($_.Exception.Message -replace '\\s+', ' ')) }")
BATCH_MARK = "Write-Output <lit>"
BATCH_END = "}"

SLOT = re.compile(r"<lits>|<lit>|<ints>|<int>")


def without_empty_lines(templates):
    """A script's template as it stands in a batch."""
    return [line for line in templates if line.strip()]


def match_line(template, line):
    """The values of the slots when `line` is `template`; raises ScriptError."""
    values = []
    at = 0
    pos = 0
    for slot in SLOT.finditer(template):
        at = w.expect(line, at, template[pos:slot.start()])
        kind = slot.group()
        if kind == "<lit>":
            value, at = w.read_single_quoted(line, at)
            values.append(value)
        elif kind == "<int>":
            digits = re.match(r"[0-9]+", line[at:])
            if not digits:
                raise w.ScriptError("expected a number at offset %d" % at)
            values.append(int(digits.group()))
            at += digits.end()
        elif kind == "<lits>":
            items = []
            while True:
                value, at = w.read_single_quoted(line, at)
                items.append(value)
                if not line.startswith(",", at):
                    break
                at += 1
            values.append(items)
        else:  # <ints>
            numbers = re.match(r"[0-9]+(,[0-9]+)*", line[at:])
            if not numbers:
                raise w.ScriptError("expected numbers at offset %d" % at)
            values.append([int(n) for n in numbers.group().split(",")])
            at += numbers.end()
        pos = slot.end()
    at = w.expect(line, at, template[pos:])
    if at != len(line):
        raise w.ScriptError("unexpected text at offset %d: %r" % (at, line[at:]))
    return values


def match(templates, script):
    """(values, None) when the script is this one, else (None, (matched
    lines, the first line that differs, why))."""
    lines = script.split("\n")
    if len(templates) > 1 or script.endswith("\n"):
        if lines and lines[-1] == "":
            lines.pop()  # the final line feed
    values = []
    for number, template in enumerate(templates):
        if number >= len(lines):
            return None, (number, "(end of script)", "the script ends early")
        try:
            values.extend(match_line(template, lines[number]))
        except w.ScriptError as error:
            return None, (number, lines[number], str(error))
    if len(lines) > len(templates):
        return None, (len(templates), lines[len(templates)], "extra line")
    return values, None
