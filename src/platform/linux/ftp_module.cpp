// The entry point of the FTP client module: the libcurl backend.
#include "platform/linux/ftp_module.h"

#include "platform/linux/curl_inet.h"

extern "C" __attribute__((visibility("default"))) platform::Inet* vardelune_create_ftp_client(
    std::function<void()> checkQuit) {
    return new platform::linux_os::CurlInet({}, std::move(checkQuit));
}
