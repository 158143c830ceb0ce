// share_volume_path_get.cpp: the volume that holds an absolute path, from its first
// component ("/volume1/docs/2013" -> "/volume1"), by the volume naming rules.
#include <cstring>
#include <string>

#include "helpers/errors.h"
#include "velm_share.h"
#include "velm_volume.h"

extern "C" int VELMShareVolumePathGet(const char* path, char* buffer, int bufferSize)
{
    if (!path || !buffer || bufferSize < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (path[0] != '/') return VERR(VLIBC_ERR_NOT_FOUND), 0;
    const char* end = strchr(path + 1, '/');
    const std::string volume(path, end ? static_cast<size_t>(end - path) : strlen(path));
    VOLUME_PATH_INFO info;
    if (volume_path_parse(volume.c_str(), &info) != 1) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    if (volume.size() >= static_cast<size_t>(bufferSize))
        return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    memcpy(buffer, volume.c_str(), volume.size() + 1);
    return static_cast<int>(volume.size()) + 1;
}
