// extra_message.cpp: the sentence for the user in "/tmp/update.message" (key "extramsg"),
// which the update front end shows beside the result key when a check refuses the update.
#include "status.h"
#include "vlibc_kv.h"

int UPDTSetExtraMessage(const char* text)
{
    return VLIBCFileSetKeyValue(kMessageFile, "extramsg", text, "%s=\"%s\"\n");
}
