// checks_driver.cpp: runs one operation of the update run's checks inside the simulated
// appliance and prints its outcome as "name=value" lines for the system tests.
//
// clang-format off
//   checks_driver [--dir UPDDIR] [--vol VOLUME] [--sizes E,P,I] COMMAND ARGS...
//     --dir enters the update directory (and records its absolute path), --vol sets the
//     staging volume, --sizes gives the package's three extract sizes (KB) for "stage".
//   Commands and what they print:
//     status PATH TEXT RETRY      UPDTWriteStatusFile       result=N
//     progress STAGE VALUE        UPDTSetProgress           result=N stage=C
//     log TEXT | logtrim          UPDTLog / UPDTLogTrim
//     sysver ROOT                 UPDTReadSysVersion        result=N code=N version=N build=N unique=S
//     patchver DIR                UPDTReadPatchVersion      result=N code=N version=N build=N ...
//     checkver ROOT DIR NET DISK  both reads, UPDTCheckVersion   result=N code=N
//     syspart EXTRACT_KB          UPDTCheckSysPartition     result=N
//     partition N DEVICE          RCPartitionConfigs        sectors=N start=N type=X
//     package NET                 CheckPackageSize          result=N
//     stage DECOMPRESS            UPDTStagePayloads (record read from the update directory's
//                                 VERSION, or the sizes of --sizes)   result=N
//     mountroot DEVICE | umountroot | exec CMD | devpath | usbboot
//     origin FILE EVENT           ConfigUpdateReadOrigin    result=N build=N smallfix=N event=N
//     checksum PATH               UPDTGetChecksum           result=N sum=S size=S
// clang-format on
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "capacity.h"
#include "configupdate/configupdate.h"
#include "update_context.h"
#include "staging.h"
#include "status.h"
#include "updater_lib.h"
#include "velm_volume.h"
#include "version.h"

namespace {

[[noreturn]] void Usage()
{
    fprintf(stderr, "usage: checks_driver [--dir D] [--vol V] [--sizes E,P,I] COMMAND ARGS...\n");
    exit(2);
}

void PrintSys(int rc, int code, const SysVersionInfo& info)
{
    printf("result=%d\ncode=%d\nversion=%d\nbuild=%d\nunique=%s\n", rc, code, info.versionNumber,
           info.buildNumber, info.unique);
}

void PrintPatch(int rc, int code, const PatchVersionInfo& info)
{
    printf("result=%d\ncode=%d\nversion=%d\nbuild=%d\nunique=%s\nextract=%lld\npackage=%"
           "lld\nindexdb=%lld\n",
           rc, code, info.versionNumber, info.buildNumber, info.unique,
           static_cast<long long>(info.extractSize),
           static_cast<long long>(info.packageExtractSize),
           static_cast<long long>(info.indexdbExtractSize));
}

} // namespace

int main(int argc, char** argv)
{
    int i = 1;
    const char* sizes = nullptr;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (!strcmp(argv[i], "--dir")) {
            if (chdir(argv[i + 1]) != 0 || !getcwd(UPDTRunContext().settings.updateDir,
                                                   sizeof(UPDTRunContext().settings.updateDir))) {
                perror(argv[i + 1]);
                return 2;
            }
        } else if (!strcmp(argv[i], "--vol")) {
            snprintf(UPDTRunContext().settings.stagingVolume,
                     sizeof(UPDTRunContext().settings.stagingVolume), "%s", argv[i + 1]);
        } else if (!strcmp(argv[i], "--sizes")) {
            sizes = argv[i + 1];
        } else {
            Usage();
        }
    }
    if (i >= argc) Usage();
    std::string cmd = argv[i];
    char** args = argv + i + 1;
    int nargs = argc - i - 1;
    auto need = [&](int n) {
        if (nargs < n) Usage();
    };

    if (cmd == "status") {
        need(3);
        printf("result=%d\n", UPDTWriteStatusFile(args[0], args[1], atoi(args[2])));
    } else if (cmd == "progress") {
        need(2);
        int rc = UPDTSetProgress(args[0][0], atoi(args[1]));
        printf("result=%d\nstage=%c\n", rc, args[0][0]);
    } else if (cmd == "log") {
        need(1);
        UPDTLog(args[0]);
    } else if (cmd == "logtrim") {
        UPDTLogTrim();
    } else if (cmd == "sysver") {
        need(1);
        SysVersionInfo info = {};
        int code = 0;
        int rc = UPDTReadSysVersion(args[0], &info, &code);
        PrintSys(rc, code, info);
    } else if (cmd == "patchver") {
        need(1);
        PatchVersionInfo info = {};
        int code = 0;
        int rc = UPDTReadPatchVersion(args[0], &info, &code);
        PrintPatch(rc, code, info);
    } else if (cmd == "checkver") {
        need(4);
        SysVersionInfo sys = {};
        PatchVersionInfo patch = {};
        int code = 0;
        int rc = UPDTReadSysVersion(args[0], &sys, &code);
        if (rc == 0) rc = UPDTReadPatchVersion(args[1], &patch, &code);
        if (rc == 0) rc = UPDTCheckVersion(&sys, &patch, atoi(args[2]), atoi(args[3]), &code);
        printf("result=%d\ncode=%d\n", rc, code);
    } else if (cmd == "syspart") {
        need(1);
        printf("result=%d\n", UPDTCheckSysPartition(strtoll(args[0], nullptr, 10)));
    } else if (cmd == "partition") {
        need(2);
        uint64_t start = 0;
        uint32_t type = 0;
        int64_t sectors = RCPartitionConfigs(atoi(args[0]), args[1], &start, &type);
        printf("sectors=%lld\nstart=%llu\ntype=%x\n", static_cast<long long>(sectors),
               static_cast<unsigned long long>(start), type);
    } else if (cmd == "package") {
        need(1);
        PatchVersionInfo patch = {};
        printf("result=%d\n", CheckPackageSize(atoi(args[0]), &patch));
    } else if (cmd == "stage") {
        need(1);
        PatchVersionInfo patch = {};
        if (sizes) {
            long long e = 0, p = 0, x = 0;
            sscanf(sizes, "%lld,%lld,%lld", &e, &p, &x);
            patch.extractSize = e;
            patch.packageExtractSize = p;
            patch.indexdbExtractSize = x;
        } else {
            int code = 0;
            (void)UPDTReadPatchVersion(".", &patch, &code); // sizes stay 0 when unreadable
        }
        printf("result=%d\n", UPDTStagePayloads(&patch, atoi(args[0])));
    } else if (cmd == "mountroot") {
        need(1);
        printf("result=%d\n", UPDTMountRoot(args[0]));
    } else if (cmd == "umountroot") {
        printf("result=%d\n", UPDTUmountRoot());
    } else if (cmd == "exec") {
        need(1);
        printf("result=%d\n", UPDTExecute(args[0]));
    } else if (cmd == "devpath") {
        char path[32] = "";
        int rc = disk_sys_device_path_get(path, sizeof(path));
        printf("result=%d\npath=%s\n", rc, path);
    } else if (cmd == "usbboot") {
        printf("result=%d\n", manutil_is_usb_boot());
    } else if (cmd == "origin") {
        need(2);
        UpgradeOrigin origin = {};
        int rc = ConfigUpdateReadOrigin(args[0], args[1], &origin);
        printf("result=%d\nbuild=%d\nsmallfix=%d\nevent=%d\n", rc, origin.buildNumber,
               origin.smallfixnumber, origin.event);
    } else if (cmd == "checksum") {
        need(1);
        char sum[16] = "", size[16] = "";
        int rc = UPDTGetChecksum(args[0], sum, size);
        printf("result=%d\nsum=%s\nsize=%s\n", rc, sum, size);
    } else {
        Usage();
    }
    return 0;
}
