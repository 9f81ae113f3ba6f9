/*
 * Opens the FTP module when a connection is first asked for, gives it the quit check and then
 * forwards connections and failure texts to the client it made; a failed load leaves a text that
 * answers instead.
 */
#include "platform/linux/loaded_inet.h"

#include <dlfcn.h>

#include "platform/linux/ftp_module.h"
#include "platform/linux/linux_system.h"

namespace platform::linux_os {

std::unique_ptr<FtpConnection> LoadedInet::Connect(const FtpServer& server, FtpDeadline deadline) {
    if (!client_ && loadFailure_.empty()) {
        // Never closed: the client's code runs until the program ends.
        void* module = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = module ? reinterpret_cast<CreateFtpClient>(dlsym(module, FtpModuleEntry)) : nullptr;
        if (create) client_.reset(create(checkQuit_));
        else {
            // After a failed dlopen no symbol is looked up, so dlerror still tells that failure;
            // the path stands in when there is no text.
            const char* reason = dlerror();
            loadFailure_ = "no FTP client (" + std::string(reason ? reason : modulePath_) + ")";
        }
    }
    return client_ ? client_->Connect(server, deadline) : nullptr;
}

std::string LoadedInet::FailureToTell() const { return client_ ? client_->FailureToTell() : loadFailure_; }

std::string FtpModulePath(const std::string& programDirectory) {
    return programDirectory + "/" +
           (IsInstalledCopy(programDirectory) ? VARDELUNE_INSTALLED_FTP_MODULE : std::string(FtpModuleName));
}

}  // namespace platform::linux_os
