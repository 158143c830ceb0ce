// bootdev_driver.cpp: drives the boot-device operations inside the simulated appliance the way
// the update run calls them, and prints what the system tests check.
//
//   bootdev_driver steps [--dir UPDDIR] [--vol VOLUME] STEP...
//       runs each step in order and prints "STEP=RESULT"; steps: unlock, lock, init, backup,
//       install, install-r (boot images only), verify, restore
//   bootdev_driver hold        unlock, print "held PID", wait for a line (or end) on standard
//                              input, lock, print "released"
//   bootdev_driver semstat     "semval=N semncnt=N", or "none" when the boot lock's set is absent
//   bootdev_driver semforeign UID
//                              create the boot lock's set as another user, with value 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootmedia/boot_patch.h"
#include "bootmedia/patchinfo.h"
#include "update_context.h"
#include "velm_bootlock.h"

namespace {

int RunStep(const char* step)
{
    if (!strcmp(step, "unlock")) return VELMBootPartitionUnlock();
    if (!strcmp(step, "lock")) return VELMBootPartitionLock();
    if (!strcmp(step, "init")) return VELMBootInitPatch();
    if (!strcmp(step, "backup")) return VELMBootBackupImages();
    if (!strcmp(step, "install")) return VELMBootInstallPatch(0);
    if (!strcmp(step, "install-r")) return VELMBootInstallPatch(1);
    if (!strcmp(step, "verify")) return VELMBootVerifyPatch();
    if (!strcmp(step, "restore")) return VELMBootRestoreImages();
    fprintf(stderr, "unknown step %s\n", step);
    exit(2);
}

int Steps(int argc, char** argv)
{
    UPDTLoadBootDeviceLayout(UPDTRunContext().plan);
    int i = 0;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (!strcmp(argv[i], "--dir")) {
            if (chdir(argv[i + 1]) != 0 || !getcwd(UPDTRunContext().settings.updateDir,
                                                   sizeof UPDTRunContext().settings.updateDir)) {
                perror(argv[i + 1]);
                return 2;
            }
        } else if (!strcmp(argv[i], "--vol")) {
            snprintf(UPDTRunContext().settings.stagingVolume,
                     sizeof UPDTRunContext().settings.stagingVolume, "%s", argv[i + 1]);
        }
    }
    for (; i < argc; ++i) {
        printf("%s=%d\n", argv[i], RunStep(argv[i]));
        fflush(stdout);
    }
    return 0;
}

int Hold()
{
    int rc = VELMBootPartitionUnlock();
    printf("held %d rc=%d\n", static_cast<int>(getpid()), rc);
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin)) line[0] = '\0';
    VELMBootPartitionLock();
    printf("released\n");
    return 0;
}

int SemStat()
{
    int id = semget(VELM_BOOT_SEM_KEY, 0, 0);
    if (id < 0) {
        printf("none\n");
        return 0;
    }
    printf("semval=%d semncnt=%d\n", semctl(id, 0, GETVAL), semctl(id, 0, GETNCNT));
    return 0;
}

// A set under the boot lock's key made by a user who is not root, left at 0: a lock that
// someone else holds for good.
int SemForeign(const char* uid)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(static_cast<gid_t>(atoi(uid))) != 0 || setuid(static_cast<uid_t>(atoi(uid))))
            _exit(3);
        _exit(semget(VELM_BOOT_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    printf("foreign=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && !strcmp(argv[1], "steps")) return Steps(argc - 2, argv + 2);
    if (argc == 2 && !strcmp(argv[1], "hold")) return Hold();
    if (argc == 2 && !strcmp(argv[1], "semstat")) return SemStat();
    if (argc == 3 && !strcmp(argv[1], "semforeign")) return SemForeign(argv[2]);
    fprintf(stderr, "usage: bootdev_driver steps|hold|semstat|semforeign ...\n");
    return 2;
}
