// root_mount.h: the root partition of the disks at "/tmpRoot" for one scope, for the checks
// of the installed system (network install, disk version check) and the staging of the
// system patch files.
#pragma once

#include "version.h"

class RootMount {
  public:
    // Mounts the disks' root partition (disk_sys_device_path_get) with UPDTMountRoot; a
    // failure logs "fail to mount root partition at /tmpRoot".
    RootMount();
    // Unmounts on every way out, also after a failed mount (which may leave a mount behind).
    ~RootMount();
    RootMount(const RootMount&) = delete;
    RootMount& operator=(const RootMount&) = delete;

    bool mounted() const { return mounted_; }

    // The installed system's version record. False when the disk holds no readable system:
    // such a disk passes every check against the installed system.
    [[nodiscard]] bool ReadSystem(SysVersionInfo* sys) const;

  private:
    bool mounted_ = false;
};
