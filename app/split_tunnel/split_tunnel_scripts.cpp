/*
 * Builds the PowerShell text for the split tunnel's routes, resolver rules and clean-up of
 * leftovers; nothing here runs a script. Callers pass plain values, which are quoted or escaped on
 * the way in, and read results back from the lines a script writes. The capture scripts come first
 * in that path: the gateway and interface index that routeCapture prints are what the route
 * scripts take. No state is kept here, so later scripts find earlier work again in Windows itself:
 * routes by gateway and interface, resolver rules by their comment.
 */
#include "split_tunnel/split_tunnel_scripts.h"

#include "powershell/powershell_literal.h"

namespace tarvolo::split_tunnel_scripts {

// An empty item becomes a blank line, and an empty list still gives one line feed.
QString joinLines(const QStringList& lines) {
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// For each family the default route with the lowest sum of route and interface metric wins: 0 + 25
// beats 10 + 20. Interfaces named after the tunnel are left out, since their default route would
// lead bypass traffic back into it, and so are routes without a real next hop. When the interface
// lookup fails its metric stays 0, so the route ranks by its own metric alone. A family with no
// match prints no line.
QString routeCapture() {
  return joinLines({
      QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'"),
      QStringLiteral("function Pick-Route([string]$family, [string]$prefix) {"),
      QStringLiteral(
          "  $routes = Get-NetRoute -AddressFamily $family -DestinationPrefix $prefix |"),
      QStringLiteral("    Where-Object {"),
      QStringLiteral("      $_.NextHop -and"),
      QStringLiteral("      $_.NextHop -ne '0.0.0.0' -and"),
      QStringLiteral("      $_.NextHop -ne '::' -and"),
      QStringLiteral("      $_.InterfaceAlias -notmatch 'WireGuard|Tarvolo'"),
      QStringLiteral("    }"),
      QString(),
      QStringLiteral("  $best = $routes | ForEach-Object {"),
      QStringLiteral("    $ifMetric = 0"),
      QStringLiteral("    try {"),
      QStringLiteral("      $ifMetric = (Get-NetIPInterface -AddressFamily $family -InterfaceIndex "
                     "$_.InterfaceIndex -ErrorAction Stop).InterfaceMetric"),
      QStringLiteral("    } catch {}"),
      QStringLiteral("    [pscustomobject]@{ Route = $_; TotalMetric = ([int]$_.RouteMetric + "
                     "[int]$ifMetric) }"),
      QStringLiteral("  } | Sort-Object TotalMetric | Select-Object -First 1"),
      QString(),
      QStringLiteral("  if ($null -ne $best) {"),
      QStringLiteral("    $r = $best.Route"),
      QStringLiteral("    Write-Output ($family + '|' + $r.NextHop + '|' + $r.InterfaceIndex)"),
      QStringLiteral("  }"),
      QStringLiteral("}"),
      QStringLiteral("Pick-Route 'IPv4' '0.0.0.0/0'"),
      QStringLiteral("Pick-Route 'IPv6' '::/0'"),
  });
}

// Prints servers in the order of the given interfaces; $seen spans all of them, so an address two
// interfaces share comes out once. No address family is named, so IPv4 and IPv6 servers both
// appear. Indices 12 and 7 give $indices=@(12,7); an empty list gives @() and no output.
QString dnsCapture(const QList<int>& interfaceIndices) {
  QStringList indices;
  for (int index : interfaceIndices) indices << QString::number(index);
  return joinLines({
      QStringLiteral("$ErrorActionPreference='SilentlyContinue'"),
      QStringLiteral("$indices=@(") + indices.join(QLatin1Char(',')) + QStringLiteral(")"),
      QStringLiteral("$seen=@{}"),
      QStringLiteral("foreach($idx in $indices){"),
      QStringLiteral(
          "  Get-DnsClientServerAddress -InterfaceIndex $idx -ErrorAction SilentlyContinue | "
          "ForEach-Object {"),
      QStringLiteral("    foreach($a in $_.ServerAddresses){"),
      QStringLiteral(
          "      if($a -and -not $seen.ContainsKey($a)){ $seen[$a]=1; Write-Output $a }"),
      QStringLiteral("    }"),
      QStringLiteral("  }"),
      QStringLiteral("}"),
  });
}

namespace {

// Sets $p, $gw and $idx in one line, which must stand before the lines of addRoute and removeRoute
// that read them. The gateway is later compared with NextHop as text, so it has to be spelled as
// Windows prints it.
QString routeValues(const QString& prefix, const QString& gateway, int interfaceIndex) {
  return QStringLiteral("$p=") + quotePowerShellLiteral(prefix) + QStringLiteral("; $gw=") +
         quotePowerShellLiteral(gateway) + QStringLiteral("; $idx=") +
         QString::number(interfaceIndex);
}

}  // namespace

// Can be run again without harm: a route with the same prefix, interface and gateway is kept as it
// is, metric included. A new one goes into ActiveStore only, so it does not outlive a restart. The
// second lookup decides success, and a route it does not find ends the script with an error that
// names the prefix.
QString addRoute(const QString& prefix, const QString& gateway, int interfaceIndex) {
  return joinLines({
      QStringLiteral("$ErrorActionPreference='Stop'"),
      routeValues(prefix, gateway, interfaceIndex),
      QStringLiteral("$old=Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction "
                     "SilentlyContinue | Where-Object { $_.NextHop -eq $gw }"),
      QStringLiteral(
          "if (-not $old) { New-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -NextHop "
          "$gw -RouteMetric 1 -PolicyStore ActiveStore | Out-Null }"),
      QStringLiteral(
          "$check=Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction "
          "SilentlyContinue | Where-Object { $_.NextHop -eq $gw } | Select-Object -First 1"),
      QStringLiteral("if (-not $check) { throw ('BYPASS_ROUTE_VERIFY_FAILED:' + $p) }"),
      QStringLiteral("Write-Output ('OK|' + $p + '|' + $gw + '|' + $idx)"),
  });
}

// Matching on the gateway too spares a route to the same prefix through another next hop. A route
// already gone is no error, and nothing is written about the outcome. Without -Confirm:$false the
// cmdlet could wait for an answer nobody gives.
QString removeRoute(const QString& prefix, const QString& gateway, int interfaceIndex) {
  return joinLines({
      routeValues(prefix, gateway, interfaceIndex),
      QStringLiteral("Get-NetRoute -DestinationPrefix $p -InterfaceIndex $idx -ErrorAction "
                     "SilentlyContinue | Where-Object { $_.NextHop -eq $gw } | Remove-NetRoute "
                     "-Confirm:$false -ErrorAction SilentlyContinue"),
  });
}

QString removeRoutes(const QStringList& prefixes, const QString& gateway, int interfaceIndex) {
  QStringList quoted;
  for (const QString& prefix : prefixes) quoted << quotePowerShellLiteral(prefix);
  // The prefixes are the keys of a table, so that each route of the
  // interface is looked up once, however many prefixes there are.
  const QString ours = QStringLiteral(
      "Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | Where-Object { "
      "$_.NextHop -eq $gw -and $ps.ContainsKey($_.DestinationPrefix) }");
  // The same query text goes in twice on purpose: $routes is a snapshot from before the removal,
  // so only a fresh lookup can tell what is left. The mark stands inside single quotes unescaped
  // and must not contain one.
  return joinLines({
      QStringLiteral("$gw=") + quotePowerShellLiteral(gateway) + QStringLiteral("; $idx=") +
          QString::number(interfaceIndex),
      QStringLiteral("$ps=@{}; foreach ($p in @(") + quoted.join(QLatin1Char(',')) +
          QStringLiteral(")) { $ps[$p]=1 }"),
      QStringLiteral("$routes=") + ours,
      QStringLiteral("if ($routes) { $routes | Remove-NetRoute -Confirm:$false -ErrorAction "
                     "SilentlyContinue }"),
      QStringLiteral("$left=") + ours,
      QStringLiteral("foreach ($r in $left) { Write-Output ('") + kRouteLeftMark +
          QStringLiteral("' + $r.DestinationPrefix) }"),
  });
}

// Lists whatever runs through this gateway and interface, the default route included, so the
// caller must pick out its own prefixes. A failed lookup looks the same as no routes: no lines.
QString listRoutes(const QString& gateway, int interfaceIndex) {
  return joinLines({
      QStringLiteral("$gw=") + quotePowerShellLiteral(gateway) + QStringLiteral("; $idx=") +
          QString::number(interfaceIndex),
      QStringLiteral("Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | "
                     "Where-Object { $_.NextHop -eq $gw } | ForEach-Object { Write-Output ('") +
          kRouteHaveMark + QStringLiteral("' + $_.DestinationPrefix) }"),
  });
}

// Relies on ResolverRules having removed earlier rules, because the final check counts by comment
// and not by namespace. The first rule that fails stops the script and leaves those already added,
// which the caller then removes.
QString installNrpt(const QStringList& namespaces) {
  QStringList quoted;
  for (const QString& name : namespaces) quoted << quotePowerShellLiteral(name);
  // The comment goes in before the namespaces, so that no namespace text is
  // ever rewritten.
  QString script = joinLines({
      QStringLiteral("$ErrorActionPreference='Stop'"),
      QStringLiteral(
          "if(-not (Get-Command Add-DnsClientNrptRule -ErrorAction SilentlyContinue)){ throw "
          "'NRPT_NOT_AVAILABLE' }"),
      QStringLiteral("$namespaces=@(__NAMESPACES__)"),
      QStringLiteral("foreach($ns in $namespaces){"),
      QStringLiteral(
          "  Add-DnsClientNrptRule -Namespace $ns -NameServers '127.0.0.1' -Comment "
          "'__COMMENT__' -DisplayName ('Tarvolo Bypass ' + $ns) -ErrorAction Stop | Out-Null"),
      QStringLiteral("}"),
      QStringLiteral("Clear-DnsClientCache -ErrorAction SilentlyContinue"),
      QStringLiteral(
          "$count=(Get-DnsClientNrptRule -ErrorAction Stop | Where-Object { $_.Comment -eq "
          "'__COMMENT__' }).Count"),
      QStringLiteral("if($count -lt $namespaces.Count){ throw 'NRPT_VERIFY_FAILED' }"),
  });
  // Fills both places, so rules are created and counted under the same text. It is only escaped
  // because the template already has the quotes around it.
  script.replace(QStringLiteral("__COMMENT__"), escapePowerShellSingleQuoted(kNrptComment));
  // The domain rule "bank.com" arrives here as two namespaces and becomes 'bank.com','.bank.com'.
  script.replace(QStringLiteral("__NAMESPACES__"), quoted.join(QLatin1Char(',')));
  return script;
}

// Selects by the comment installNrpt writes, so rules of a run that never cleaned up go too,
// whatever their namespace. The cache is cleared last, so that answers obtained under the rules do
// not linger.
QString removeNrpt() {
  return joinLines({
      QStringLiteral("$ErrorActionPreference='SilentlyContinue'"),
      QStringLiteral("Get-DnsClientNrptRule -ErrorAction SilentlyContinue |"),
      QStringLiteral("  Where-Object { $_.Comment -eq '") +
          escapePowerShellSingleQuoted(kNrptComment) + QStringLiteral("' } |"),
      QStringLiteral("  Remove-DnsClientNrptRule -Force -ErrorAction SilentlyContinue"),
      QStringLiteral("Clear-DnsClientCache -ErrorAction SilentlyContinue"),
  });
}

// PowerShell joins the number to the filter text: 1234 gives 'ProcessId=1234'.
QString processQuery(qint64 processId) {
  return QStringLiteral("$p=Get-CimInstance Win32_Process -Filter ('ProcessId=' + ") +
         QString::number(processId) +
         QStringLiteral("); if($p){ Write-Output $p.Name; Write-Output $p.CommandLine }");
}

// The paths are in double quotes because $PSHOME would not expand in single ones. A module that
// fails to load does not stop the script.
QString loadModules() {
  // By their full paths in Windows PowerShell's own folder ($PSHOME, where
  // the powershell.exe that runs this lives): a module of the same name in
  // a folder the user can write is never the one loaded.
  return QStringLiteral(
      "Import-Module -Name \"$PSHOME\\Modules\\NetTCPIP\", \"$PSHOME\\Modules\\DnsClient\", "
      "\"$PSHOME\\Modules\\NetSecurity\" -ErrorAction SilentlyContinue\n");
}

// Removes the rules by their group, then one dynamic address for each non-blank line of the file.
// A missing file skips the second part, and the file itself is not deleted here. -LiteralPath
// keeps brackets in the path from acting as wildcards.
QString cleanupObservers(const QString& identifierFile) {
  const QString path = quotePowerShellLiteral(identifierFile);
  return joinLines({
      QStringLiteral("$ErrorActionPreference='SilentlyContinue'"),
      QStringLiteral(
          "Get-NetFirewallRule -Group 'Tarvolo Bypass Observer' -ErrorAction SilentlyContinue | "
          "Remove-NetFirewallRule -ErrorAction SilentlyContinue"),
      QStringLiteral("if(Test-Path -LiteralPath ") + path + QStringLiteral("){"),
      QStringLiteral("  Get-Content -LiteralPath ") + path + QStringLiteral(" | ForEach-Object {"),
      QStringLiteral("    $id=$_.Trim()"),
      QStringLiteral("    if($id){ Remove-NetFirewallDynamicKeywordAddress -Id $id -Confirm:$false "
                     "-ErrorAction SilentlyContinue }"),
      QStringLiteral("  }"),
      QStringLiteral("}"),
  });
}

}  // namespace tarvolo::split_tunnel_scripts
