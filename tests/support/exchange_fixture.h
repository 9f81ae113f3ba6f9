// A fixture for the shared-table exchange: the in-memory twins installed, the
// console and Global started, and the test's own internet service `TInet` in
// place of the twin's, with a settings file that names the server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console_screen.h"
#include "platform/memory/twins.h"
#include "scores/global.h"

template <class TInet>
class ExchangeFixture : public ::testing::Test {
protected:
    ExchangeFixture() {
        ConsoleScreen::Startup();
        Global::Startup();
        platform::Services services = platform::InstalledServices();
        services.inet = &inet;
        platform::InstallServices(services);
    }
    ~ExchangeFixture() override {
        platform::InstallServices(twins.All());
        Global::Shutdown();
        ConsoleScreen::Shutdown();
    }

    // The settings file with section Ftp holding `keys` (lines ending in
    // CR LF), readable by its owner only, so the password in it is used.
    static void WriteFtpSettings(const std::string& keys) {
        std::ofstream(Global::SettingsPath, std::ios::binary) << "[Ftp]\r\n" << keys;
        std::filesystem::permissions(Global::SettingsPath,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    platform::memory::Twins twins;
    TInet inet;
};
