// boot_patch.h: the boot images on the boot device's file system (mounted at /tmp/bootmnt by
// VELMBootPartitionUnlock): which images the package brings, their backup in "velmb@ckup" on
// the staging volume, the install with the boot device's "checksum.velm", its verification
// and the restore. Works on the boot-device layout of the patch table (patchinfo.h).
//
// Each operation takes the run's context (its plan, update directory and staging volume);
// the forms without it (the fixed signatures other programs call) work on the context of
// the process's run (UPDTRunContext).
#pragma once

#include <utility>

struct UpdateContext;

// The boot device mounted at kBootMountPoint under the boot lock, for as long as a guard
// holds it: the guard's end (or Release) unmounts it and releases the lock, so that no path
// out of a step can leave it mounted. A remount is the guard released and replaced.
class BootMount {
  public:
    BootMount() = default;
    ~BootMount() { Release(); }
    BootMount(BootMount&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    BootMount& operator=(BootMount&& other) noexcept
    {
        if (this != &other) {
            Release();
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }
    BootMount(const BootMount&) = delete;
    BootMount& operator=(const BootMount&) = delete;

    // Mounts the device under the boot lock (VELMBootPartitionUnlock): a guard that holds
    // it, or an empty one when that failed (the caller logs).
    static BootMount Take();
    explicit operator bool() const { return held_; }
    // Unmounts it and releases the lock now (VELMBootPartitionLock); false when that fails.
    // An empty guard does nothing and returns true.
    bool Release();

  private:
    bool held_ = false;
};

constexpr const char* kBootMountPoint = "/tmp/bootmnt";
constexpr const char* kBootBackupDir = "velmb@ckup"; // on the staging volume; outlives the run
constexpr const char* kBootChecksumFile = "checksum.velm";

// Sets fneedupdate of each record: 1 when the update directory holds its image. A missing
// required image fails ("Lake of %s for upgrade"). 0 / -1.
int VELMBootInitPatch(UpdateContext& ctx);
int VELMBootInitPatch();
// Copies each image about to be replaced, and then the checksum file, from the boot device to
// velmb@ckup (a device without a checksum file leaves none there). 0 / -1.
int VELMBootBackupImages(UpdateContext& ctx);
int VELMBootBackupImages();
// Copies the images onto the boot device and rebuilds its checksum file from the package's
// lines; with `bootImagesOnly` (option -r) only the installed images' lines are replaced, and
// only when the system and the package have the same build number. 0, -1, or the result
// code of the version reader.
int VELMBootInstallPatch(UpdateContext& ctx, int bootImagesOnly);
int VELMBootInstallPatch(int bootImagesOnly);
// Verifies the boot device against its checksum file. 0 / -1.
int VELMBootVerifyPatch();
// Puts the backed-up images back, then the checksum file, each checked by reading it back;
// a file without a backup is removed. 0 / -1 (any failed; the others are still restored).
int VELMBootRestoreImages(UpdateContext& ctx);
int VELMBootRestoreImages();
// The install mark: "installing" in velmb@ckup, made once the images and the checksum file
// are saved and before the first write to the boot device, removed once the device holds a
// whole set again (the new one after a run that keeps it, the saved one after a restore). A
// run that finds it follows one killed in between, which may have left some new and some old
// files on the device. True when the mark is set (or removed) and synced.
[[nodiscard]] bool UPDTBootSetInstallMark(UpdateContext& ctx, bool set);
// Mounts the boot device under the boot lock, puts the saved files back
// (VELMBootRestoreImages) and unmounts it. 0 / -1.
int UPDTBootRestoreUnderLock(UpdateContext& ctx);
// Before anything else of a run: when an interrupted run left its install mark, puts every
// image of the layout and the checksum file back from velmb@ckup under the boot lock and
// removes the mark. 0 nothing to do, 1 restored, -1 failed (the mark stays for the next run).
int UPDTBootRecoverInterruptedInstall(UpdateContext& ctx);
// In `target`, replaces the lines that contain `pattern` (plain substring, case significant)
// by the first line of `source` that contains it. 0 / -1.
int UPDTReplaceLineByPattern(const char* source, const char* target, const char* pattern);
