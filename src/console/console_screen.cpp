/*
 * Keeps the shared console handles and a stack of whole-screen copies, and places text through the
 * output handle. Startup must run first: it fetches both handles and creates the stack, which
 * saving, restoring and counting dereference without a check. SetFullScreen is the exception, as
 * it fetches the output itself and does nothing when there is none.
 */
#include "console/console_screen.h"

#include <memory>
#include <stack>
#include <string>

#include "console/boxes.h"
#include "platform/system.h"

namespace ConsoleScreen {

platform::ConsoleOutput* OutputHandle = nullptr;
platform::ConsoleInput* InputHandle = nullptr;

namespace {

std::unique_ptr<std::stack<std::unique_ptr<platform::ScreenImage>>> ScreenStack;

}  // namespace

void SetFullScreen() {
    platform::ConsoleOutput* output = platform::GetStdOutput();
    if (output == nullptr) return;
    output->SetFullScreen();  // where the console cannot, the game runs in its window
}

void ClearScreen() {
    OutputHandle->FillCharacters(' ', platform::ScreenCells, COORD{0, 0});
    OutputHandle->FillAttributes(0, platform::ScreenCells, COORD{0, 0});
}

void HideCursor() {
    // Starts from the current settings so that only the visibility changes.
    platform::CursorInfo info = OutputHandle->GetCursorInfo();
    info.Visible = false;
    OutputHandle->SetCursorInfo(info);
}

void ParkMouse() { platform::system().ParkMouse(); }

void SaveScreen() {
    auto image = std::make_unique<platform::ScreenImage>();
    OutputHandle->ReadScreen(*image);  // pushed even when the read fails, to stay paired
    ScreenStack->push(std::move(image));
}

void RestoreScreen() {
    // A restore with nothing saved leaves the screen as it is.
    if (ScreenStack->empty()) return;
    // The image is moved out first because pop destroys the stack's element.
    std::unique_ptr<platform::ScreenImage> image = std::move(ScreenStack->top());
    ScreenStack->pop();
    OutputHandle->WriteScreen(*image);
}

int SavedScreens() { return static_cast<int>(ScreenStack->size()); }

void PlaceText(COORD at, std::string_view text) {
    OutputHandle->SetCursorPosition(at);
    OutputHandle->Write(text);
}

void PlaceLine(COORD at, std::string_view text) {
    OutputHandle->SetCursorPosition(at);
    // The line break moves the cursor off the text, so a caller that wants it there must set it
    // again.
    OutputHandle->WriteStdOut(std::string(text) + "\r\n");
}

void Startup() {
    ScreenStack = std::make_unique<std::stack<std::unique_ptr<platform::ScreenImage>>>();
    OutputHandle = platform::GetStdOutput();
    InputHandle = platform::GetStdInput();
    BlinkIndex = 0;
}

void Shutdown() {
    ScreenStack.reset();  // images still saved are released, not written back
}

}  // namespace ConsoleScreen
