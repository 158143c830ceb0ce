/* consumer.c: a program of the appliance built outside the source tree against the installed
 * core and device libraries. It includes every public header as C and makes one call into
 * each library: a string list of the core library, and Base64 of the device library. */
#include <stdio.h>
#include <string.h>

#include <sched/velm_sched.h>
#include <velmsdk.h>
#include <vlibc.h>

int main(void)
{
    PSZLIST list = VLIBCSzListAlloc(0);
    if (!list || VLIBCSzListPush(&list, "volume1") < 0 || VLIBCSzListPush(&list, "volume2") < 0 ||
        VLIBCSzListFind(list, "volume2") != 1) {
        fprintf(stderr, "consumer: core library: string list failed (0x%04X)\n", VLIBCErrGet());
        return 1;
    }
    VLIBCSzListFree(list);

    char text[16];
    int length = (int)sizeof text;
    if (!VELMEncodingBase64Encode((const unsigned char*)"velm", 4, text, &length) ||
        strcmp(text, "dmVsbQ==") != 0) {
        fprintf(stderr, "consumer: device library: Base64 failed (0x%04X)\n", VLIBCErrGet());
        return 1;
    }
    printf("consumer: core and device libraries answer\n");
    return 0;
}
