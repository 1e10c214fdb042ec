"""What the Windows programs cost in time, so that the test bed is as slow
as Windows where the client waits for them. Off unless WINSIM_COSTS=windows;
then each stand-in takes at least its program's start cost from its own
start, and a PowerShell script also pays the first use of each cmdlet
module it loads and each cmdlet call.

Each figure with its source; "estimate" where none was published."""
import os
import time

# Seconds from a program's start until it has done its work, at the least.
START = {
    # Windows PowerShell 5.1's cold start, as its maintainers measured it
    # publicly; other machines report 0.2 to 2.2 s.
    "powershell.exe": 0.600,
    "sc.exe": 0.025,  # estimate
    "wg.exe": 0.015,  # estimate
    "wireguard.exe": 0.060,  # estimate: the front end's own start, before its work
    "where.exe": 0.050,  # estimate
    "fltmc.exe": 0.050,  # estimate
    "ipconfig.exe": 0.060,  # estimate
    "taskkill.exe": 0.040,  # estimate
}

# The first use in a process of a cmdlet module: its loading.
MODULE_FIRST_USE = {
    "NetTCPIP": 0.250,  # estimate
    "DnsClient": 0.250,  # estimate
    "NetSecurity": 0.250,  # estimate
    "CimCmdlets": 0.300,  # estimate
}

# Each route or resolver-rule cmdlet call after its module is loaded; the
# setting WINSIM_CMDLET_CALL (seconds) overrides it.
CMDLET_CALL = 0.015  # estimate

# What a cmdlet pays for each object on top of its call: Get-NetRoute for
# each route it lists and Where-Object looks at, Remove-NetRoute for each
# route on its pipeline (one CIM instance deleted each). Estimates: the
# notes have no figure per object.
PER_OBJECT = {
    "Get-NetRoute": 0.0001,
    "Remove-NetRoute": 0.001,
}

# How long a tunnel service stays in its pending states.
SERVICE_PENDING = {
    # After /installtunnelservice returns: WireGuard makes its adapter, its
    # addresses and routes before the service reports RUNNING. Estimate
    # (1 to 3 s seen).
    "start": 1.5,
    # After /uninstalltunnelservice or sc stop returns: the service is still
    # there until its stop completes. Estimate (0.5 to 1 s seen).
    "stop": 0.8,
}


def enabled():
    return os.environ.get("WINSIM_COSTS") == "windows"


def service_pending(which):
    """Seconds a service stays START_PENDING ("start") or STOP_PENDING
    ("stop"): WINSIM_START_PENDING or WINSIM_STOP_PENDING when set (a
    setting), else the table's figure under the profile, else none."""
    setting = os.environ.get("WINSIM_%s_PENDING" % which.upper())
    if setting:
        return float(setting)
    return SERVICE_PENDING[which] if enabled() else 0.0


def _seconds_since_process_start():
    """How long this process has run, from the kernel's own records: the
    interpreter's start counts towards a program's cost."""
    try:
        with open("/proc/self/stat") as f:
            started_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
        return max(0.0, uptime - started_ticks / os.sysconf("SC_CLK_TCK"))
    except (OSError, ValueError, IndexError):
        return 0.0


def cmdlet_call():
    """Seconds of one cmdlet call: WINSIM_CMDLET_CALL when set, else the
    table's figure."""
    setting = os.environ.get("WINSIM_CMDLET_CALL")
    return float(setting) if setting else CMDLET_CALL


def script_cost(modules, calls):
    """What a script that loads `modules` and makes `calls` cmdlet calls
    costs beyond the process's start."""
    return sum(MODULE_FIRST_USE[name] for name in modules) + calls * cmdlet_call()


def cmdlet_cost(cmdlet, objects):
    """One call of `cmdlet` that handles `objects` objects."""
    return cmdlet_call() + objects * PER_OBJECT[cmdlet]


def pay_cmdlet(cmdlet, objects):
    """Waits for one call of `cmdlet` with its objects. Nothing when the
    profile is off."""
    if enabled():
        time.sleep(cmdlet_cost(cmdlet, objects))


def pay_start(program):
    """Waits until `program` has cost its start, counted from the process's
    start. Nothing when the profile is off."""
    if enabled():
        time.sleep(max(0.0, START[program] - _seconds_since_process_start()))


def pay_script_in_session(modules, calls, loaded):
    """Like pay_script, for a process that runs many scripts: a module is
    paid for at its first use only (`loaded` keeps the ones loaded)."""
    new = [name for name in modules if name not in loaded]
    loaded.update(new)
    pay_script(new, calls)


def pay_script(modules, calls):
    """Waits for a script's modules and cmdlet calls. Nothing when the
    profile is off."""
    if enabled():
        time.sleep(script_cost(modules, calls))
