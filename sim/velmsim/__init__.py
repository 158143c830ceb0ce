"""The simulated appliance: build one from a profile, run the real program inside, tear it down.

    from velmsim import Appliance, load_profile
    with Appliance(load_profile("flash"), build_dir="/work/main/build") as app:
        app.run(["/usr/bin/updater", "-h"])
"""

from .appliance import Appliance, ApplianceError, RunResult
from .profile import load_profile, merge
from .syslog import LogLine

__all__ = ["Appliance", "ApplianceError", "RunResult", "load_profile", "merge", "LogLine"]
