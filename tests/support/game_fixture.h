// A fixture with every service's in-memory twin installed and the game's
// modules started, so tests call the game's operations directly.
#pragma once

#include <gtest/gtest.h>

#include "console/console_screen.h"
#include "game/game_state.h"
#include "game/main_loop.h"
#include "game/modules.h"
#include "input/keyboard_ctrl.h"
#include "dialogs/menu.h"
#include "platform/memory/twins.h"
#include "scores/global.h"

class GameFixture : public ::testing::Test {
protected:
    GameFixture() {
        Vardelune::StartModules();
        Menu::ApplyPlayer2Layout();
        Vardelune::State = Vardelune::GameState{};
        Vardelune::CommandCode = CmdNone;
        Vardelune::SeedRandom(7);
    }
    ~GameFixture() override { Vardelune::StopModules(); }

    const platform::CharInfo& Cell(int x, int y) const { return twins.console.Cell(x, y); }

    platform::memory::Twins twins;
};
