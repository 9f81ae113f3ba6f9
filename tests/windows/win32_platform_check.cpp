// Checks of the Windows services that need no console: files, private files,
// private profiles, GUIDs, the performance counter. Built by the windows
// preset and run under Wine by scripts/test-windows.sh; prints one line per
// failed check and a closing "N passed, N failed".
//
//   win32_platform_check.exe [HOST PORT USER PASSWORD]
//
// With the four arguments it also checks FTP through WinINet on that server,
// whose login directory must be empty.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_guids.h"
#include "platform/win32/win32_inet.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/windows_api.h"

namespace {

namespace fs = std::filesystem;
using platform::FileRead;

// Checks run as plain functions that share these two counters: a check hands a condition and a
// sentence to Check(), which counts it and carries on after a failure. File checks work in a
// TempDir of their own, so they do not depend on what another left behind. main() runs the FTP
// checks first when arguments name a server, then the local ones, and turns the counters into the
// closing line and the exit code.
int passed = 0, failed = 0;

// The text is built before the call whether or not the check holds, so it must not rely on the
// condition being true. A failure does not stop the caller; code that needs the condition to hold
// has to test it again, as FtpThroughWinInet does with its connection.
void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::cout << "FAIL: " << what << '\n';
    }
}

// A fresh directory below the system's temporary one, removed afterwards.
struct TempDir {
    TempDir() {
        // create_directory returns false when the directory is already there, so the loop moves on
        // to the next number: with "vardelune-check-0" taken it tries "vardelune-check-1". Other
        // errors throw instead of looping.
        for (int i = 0;
             !fs::create_directory(path = fs::temp_directory_path() / ("vardelune-check-" + std::to_string(i))); ++i) {
        }
    }
    // Runs on an early return as well, and takes whatever the check left inside with it.
    ~TempDir() { fs::remove_all(path); }
    // Builds the path with '/' between its parts and creates nothing. The same spelling is
    // compared with the results of FilesStartingWith.
    std::string Of(const std::string& name) const { return (path / name).generic_string(); }
    // Lists directories as well as files, at any depth and relative to the root, so an exact
    // comparison also catches a stray temporary file. Sorted because the iterator promises no
    // order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            names.push_back(entry.path().lexically_relative(path).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path path;
};

// Binary mode matters on Windows, where text mode would turn CR LF into LF and hide a changed line
// end. A file that cannot be opened reads as an empty string.
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void ReplacesAllOrNothing() {
    TempDir dir;
    platform::win32::Win32System system;
    // The length is given because the text holds a zero byte: without it the string would end
    // after the line break, 5 bytes instead of 7.
    const std::string bytes("A=1\r\n\0B", 7);
    Check(system.ReplaceFile(dir.Of("new/deeper/HS.txt"), bytes).done,
          "ReplaceFile creates a file and its directories");
    Check(Contents(dir.Of("new/deeper/HS.txt")) == bytes, "ReplaceFile writes the bytes as given");
    Check(system.ReplaceFile(dir.Of("new/deeper/HS.txt"), "second").done, "ReplaceFile replaces an existing file");
    Check(Contents(dir.Of("new/deeper/HS.txt")) == "second", "the replaced file holds the new bytes");
    // A directory takes the name at the top level, so the next call has a target that it cannot
    // replace with a file.
    fs::create_directory(dir.Of("HS.txt"));
    const platform::FileChange refused = system.ReplaceFile(dir.Of("HS.txt"), "lost");
    Check(!refused && !refused.reason.empty(), "ReplaceFile refuses a directory and says why");
    // The exact list covers both the successful replacements and the refused one: a leftover of
    // either would be an extra name.
    Check(dir.Names() == std::vector<std::string>{"HS.txt", "new", "new/deeper", "new/deeper/HS.txt"},
          "no temporary file is left beside");
}

void ReadsFilesAndTellsMissingOnes() {
    TempDir dir;
    platform::win32::Win32System system;
    std::ofstream(dir.Of("HS.txt"), std::ios::binary) << std::string("x\0y", 3);
    // Starts with old content so that the checks below show it replaced on success and emptied on
    // failure.
    std::string bytes = "stale";
    Check(system.ReadFile(dir.Of("HS.txt"), bytes) == FileRead::Ok && bytes == std::string("x\0y", 3),
          "ReadFile reads the whole file");
    Check(system.ReadFile(dir.Of("none"), bytes) == FileRead::Missing && bytes.empty(), "a missing file is Missing");
    Check(system.ReadFile(dir.path.generic_string(), bytes) == FileRead::Missing, "a directory is Missing");
    // Windows reports a missing parent directory with a different error code from a missing file;
    // both have to come out as Missing.
    Check(system.ReadFile(dir.Of("none/below"), bytes) == FileRead::Missing, "a missing directory is Missing");
    // The file is 3 bytes long: a limit of 2 refuses it and the limit of 3 below accepts it, so
    // the limit itself is still allowed.
    Check(system.ReadFile(dir.Of("HS.txt"), bytes, 2) == FileRead::TooLarge && bytes.empty(),
          "a file over the reader's limit is TooLarge, with nothing read");
    Check(system.ReadFile(dir.Of("HS.txt"), bytes, 3) == FileRead::Ok && bytes.size() == 3,
          "a file at the reader's limit is read");
    std::ofstream(dir.Of("HS.txt.unsaved-12"), std::ios::binary) << "A=1\r\n";
    // A directory with the same prefix, so that the listing has something to leave out.
    fs::create_directory(dir.Of("HS.txt.unsaved-2"));
    Check(system.FilesStartingWith(dir.Of("HS.txt.unsaved-")) == std::vector<std::string>{dir.Of("HS.txt.unsaved-12")},
          "FilesStartingWith lists the files whose path begins so, and no directory");
    // Both go now because the last check of this function expects the directory to be empty.
    fs::remove(dir.Of("HS.txt.unsaved-12"));
    fs::remove(dir.Of("HS.txt.unsaved-2"));
    Check(system.FileExists(dir.Of("HS.txt")) && !system.FileExists(dir.path.generic_string()),
          "FileExists is true for files only");
    Check(system.RemoveFile(dir.Of("HS.txt")) && !system.FileExists(dir.Of("HS.txt")), "RemoveFile deletes");
    // The file went in the check before, so this second removal has nothing to delete.
    const platform::FileChange removal = system.RemoveFile(dir.Of("HS.txt"));
    Check(!removal && !removal.reason.empty(), "RemoveFile of a missing file fails and says why");
    Check(system.IsWritableDirectory(dir.path.generic_string()), "a temporary directory is writable");
    Check(!system.IsWritableDirectory(dir.Of("none")), "a missing directory is not writable");
    Check(dir.Names().empty(), "the writability probe leaves nothing behind");
}

void PrivateFilesStayPrivate() {
    TempDir dir;
    platform::win32::Win32System system;
    Check(system.CreatePrivateFile(dir.Of("sub/Vardelune.ini")).done,
          "CreatePrivateFile creates a file and its directories");
    Check(system.IsPrivateFile(dir.Of("sub/Vardelune.ini")), "a file made private is private");
    Check(!system.CreatePrivateFile(dir.Of("sub/Vardelune.ini")), "CreatePrivateFile refuses an existing file");
    // A file made anew on Windows normally inherits its directory's rights, so a replacement could
    // lose the private ones; hence the second look after new content is written.
    Check(system.ReplaceFile(dir.Of("sub/Vardelune.ini"), "[Ftp]\r\nPassword=x\r\n") &&
              system.IsPrivateFile(dir.Of("sub/Vardelune.ini")),
          "ReplaceFile keeps a private file private");
    // Made with the inherited rights, as the counterpart to the private file: IsPrivateFile has to
    // tell the two apart.
    std::ofstream(dir.Of("open.ini")) << "[Ftp]\n";
    Check(!system.IsPrivateFile(dir.Of("open.ini")), "a file made as usual is not private");
    Check(!system.IsPrivateFile(dir.Of("none.ini")), "a missing file is not private");
}

void ProfilesKeepTheRestOfTheFile() {
    TempDir dir;
    platform::win32::Win32Profile profile;
    const std::string path = dir.Of("Vardelune.ini");
    Check(profile.GetString(path, "Config", "KeyboardP2", "fallback") == "fallback",
          "a missing file gives the fallback");
    Check(profile.WriteString(path, "Config", "KeyboardP2", "1").done, "WriteString creates the file");
    // Appended behind the profile's back, to give the file a second section and a value with
    // quotes and blanks around it. The header must start a line of its own, so this relies on
    // WriteString having ended its last line.
    std::ofstream(path, std::ios::app) << "[Ftp]\r\nHost = \"127.0.0.1:2121\" \r\n";
    // Section and key are spelt in lower case here but were written in mixed case above; the read
    // that follows uses yet another spelling.
    Check(profile.WriteString(path, "config", "keyboardp2", "0").done, "WriteString replaces a key of any case");
    Check(profile.GetString(path, "CONFIG", "KeyboardP2", "") == "0", "GetString reads the new value");
    Check(profile.GetString(path, "Ftp", "Host", "") == "127.0.0.1:2121", "blanks and quotes around a value go");
    Check(profile.GetString(path, "Ftp", "User", "none") == "none", "a missing key gives the fallback");
    std::string text = Contents(path);
    // Two '[' mean one [Config] and one [Ftp]. Had the lower-case write added a section instead of
    // finding the old one, there would be three.
    Check(std::count(text.begin(), text.end(), '[') == 2 && text.find("Host") != std::string::npos,
          "the other section stays");
}

void GuidsAreNewAndInRegistryForm() {
    platform::win32::Win32Guids guids;
    std::string first, second;
    Check(guids.NewGuidString(first) && guids.NewGuidString(second), "GUIDs are made");
    auto wellFormed = [](const std::string& text) {
        // 38 is 32 digits, 4 hyphens and 2 braces. Testing the size first also keeps front(),
        // back() and the indexing below within the text.
        if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
        for (std::size_t i = 1; i < 37; ++i) {
            // Index 0 is the brace, so the first 8 digits fill 1 to 8 and the hyphen stands at 9;
            // groups of 4 put the others at 14, 19 and 24, and the last 12 digits fill 25 to 36.
            bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
            char c = text[i];
            // The cast is needed because isdigit is undefined for negative char values. Lower-case
            // a to f fail here.
            if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
                return false;
        }
        return true;
    };
    Check(wellFormed(first) && wellFormed(second), "a GUID is {8-4-4-4-12} in upper-case hexadecimal: " + first);
    Check(first != second, "each GUID is new");
}

void ThePathsAndTheCounter() {
    platform::win32::Win32System system;
    std::string exe = system.ExecutablePath();
    // A colon at index 1 means the path starts with a drive letter, so it is absolute.
    Check(exe.ends_with("/win32_platform_check.exe") && exe.find('\\') == std::string::npos && exe.find(':') == 1,
          "the executable's full path, with '/' between its parts: " + exe);
    Check(system.UserDataDirectory().ends_with("/Vardelune"), "the data directory ends in Vardelune");
    platform::win32::Win32Clock clock(nullptr);
    int64_t frequency = 0;
    Check(clock.Frequency(frequency) && frequency >= 1000000, "the performance counter counts at least 1 MHz");
    int64_t before = clock.Counter();
    clock.Sleep(20);
    int64_t after = clock.Counter();
    // The frequency is in ticks per second, so a hundredth of it is 10 ms. Asking for half of the
    // 20 ms leaves room for a coarse system timer.
    Check(after - before >= frequency / 100, "a sleep of 20 ms takes at least 10 ms of the counter");
    // A twentieth of a second, 50 ms ahead: at 10 MHz that is 500000 ticks.
    int64_t due = clock.Counter() + frequency / 20;
    clock.IdleUntil(due);
    Check(clock.Counter() >= due, "an idle wait without input lasts until the time given");

    // The wait of a dialog with nothing due, until a key comes 100 ms later.
    HANDLE input = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    platform::win32::Win32Clock waiting(input);
    // The event is manual-reset, so it stays set once signalled and the wait sees it even if it
    // begins late.
    std::thread typist([input] {
        Sleep(100);
        SetEvent(input);
    });
    before = waiting.Counter();
    waiting.IdleUntil(std::numeric_limits<int64_t>::max());
    after = waiting.Counter();
    // The thread must have finished with the event before its handle is closed.
    typist.join();
    CloseHandle(input);
    // The thread may begin its 100 ms before the first counter reading is taken, so 50 ms is
    // enough to show that the wait did not return at once.
    Check(after - before >= frequency / 20, "an idle wait without a limit lasts until input arrives");
}

void FtpThroughWinInet(const platform::FtpServer& server) {
    // Declared before the session and the connection, so it is destroyed after them and the
    // directory goes last.
    TempDir dir;
    platform::win32::Win32Inet inet;
    // One point in time shared by the connection attempts below: what the refused ones use up is
    // missing from the 30 s of the real login.
    const platform::FtpDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    platform::FtpServer wrong = server;
    wrong.password += "-wrong";
    Check(inet.Connect(wrong, deadline) == nullptr, "a refused login gives no connection");
    platform::FtpServer unnamed = server;
    unnamed.host.clear();
    Check(inet.Connect(unnamed, deadline) == nullptr, "an empty host gives no connection");
    platform::FtpServer secure = server;
    secure.tls = true;
    Check(
        inet.Connect(secure, deadline) == nullptr && inet.FailureToTell().find("no FTP over TLS") != std::string::npos,
        "a server asked for over TLS is not reached, and the user is told why");

    // Uses the same object as the refused attempts, which also shows that a failure does not spoil
    // a later login.
    std::unique_ptr<platform::FtpConnection> connection = inet.Connect(server, deadline);
    Check(connection != nullptr, "the login succeeds");
    if (!connection) return;
    std::vector<std::string> names{"stale"};
    Check(connection->ListNames(names) && names.empty(), "an empty directory lists no names");

    // 21 bytes chosen to show any conversion: CR LF pairs, a lone LF, a zero byte and one above
    // 127.
    const std::string bytes("Best=42\r\nLF only\n\0\xff\r\n", 21);
    std::ofstream(dir.Of("upload.txt"), std::ios::binary) << bytes;
    // A name in the form of a GUID, to show that braces and hyphens pass through storing, listing
    // and fetching unchanged.
    const std::string remote = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
    Check(connection->PutFile(dir.Of("upload.txt"), remote), "a file is stored under the given name");
    Check(connection->PutFile(dir.Of("upload.txt"), "HS_NET"), "a second file is stored");
    // Counts names instead of comparing lists, since the server's order is not fixed. The size of
    // 2 depends on the login directory having been empty; these files are not deleted here, so a
    // second run needs a fresh one.
    Check(connection->ListNames(names) && names.size() == 2 && std::count(names.begin(), names.end(), remote) == 1 &&
              std::count(names.begin(), names.end(), "HS_NET") == 1,
          "the listing holds both names");
    // At 27 bytes it is longer than the 21 to be fetched, so a download that overwrote without
    // shortening the file would leave a visible tail.
    std::ofstream(dir.Of("HS_NET"), std::ios::binary) << "an older, longer local file";
    Check(connection->GetFile(remote, dir.Of("HS_NET"), 1 << 16) == platform::FtpGet::Done,
          "a file is fetched over an existing one");
    Check(Contents(dir.Of("HS_NET")) == bytes, "the fetched file holds the bytes exactly (binary transfer)");
    // What a download killed on the way by a run with this process's id left.
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::vector<std::string> leftovers = {"HS_NET." + pid + ".part", ".HS_NET." + pid + "-0.tmp"};
    for (const std::string& leftover : leftovers) std::ofstream(dir.Of(leftover)) << "left";
    Check(connection->GetFile("HS_NET", dir.Of("HS_NET"), 1 << 16) == platform::FtpGet::Done &&
              Contents(dir.Of("HS_NET")) == bytes,
          "a temporary file left by an earlier run with the same process id does not stop a download");
    // Cleared by hand so that the exact list below shows just what the downloads left; a name that
    // is already gone does no harm, as remove then returns false.
    for (const std::string& leftover : leftovers) fs::remove(dir.Of(leftover));
    Check(dir.Names() == std::vector<std::string>{"HS_NET", "upload.txt"}, "a download leaves no file beside its own");
    Check(connection->GetFile("missing", dir.Of("missing"), 1 << 16) == platform::FtpGet::Failed &&
              !fs::exists(dir.Of("missing")),
          "fetching a missing file fails and leaves no file");
    // The stored file has 21 bytes against a cap of 8, so the transfer has to be given up and its
    // partial file removed.
    Check(connection->GetFile(remote, dir.Of("small"), 8) == platform::FtpGet::TooLarge && !fs::exists(dir.Of("small")),
          "a file above the cap is abandoned and leaves no file");
    Check(!connection->PutFile(dir.Of("none.txt"), "none"), "a missing local file is not stored");
}

// A server that refuses every login before AUTH TLS: the user is told so.
void TlsDemandIsTold(const platform::FtpServer& server) {
    platform::win32::Win32Inet inet;
    const platform::FtpDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Check(inet.Connect(server, deadline) == nullptr &&
              inet.FailureToTell().find("takes no login without TLS") != std::string::npos,
          "a server that takes no login without TLS is named: " + inet.FailureToTell());
}

}  // namespace

int main(int argc, char** argv) {
    // HOST PORT USER PASSWORD [PORT of a server that takes no login without TLS]
    if (argc >= 5) {
        // PORT has to be a number that fits 16 bits: stoi throws on text without digits, and the
        // cast keeps the low 16 bits.
        FtpThroughWinInet(platform::FtpServer{argv[1], static_cast<uint16_t>(std::stoi(argv[2])), argv[3], argv[4],
                                              false, false, ""});
    }
    if (argc == 6) {
        // Host, user and password are those of the first server; the port alone differs.
        TlsDemandIsTold(platform::FtpServer{argv[1], static_cast<uint16_t>(std::stoi(argv[5])), argv[3], argv[4], false,
                                            false, ""});
    }
    for (const auto& check : std::vector<std::function<void()>>{ReplacesAllOrNothing, ReadsFilesAndTellsMissingOnes,
                                                                PrivateFilesStayPrivate, ProfilesKeepTheRestOfTheFile,
                                                                GuidsAreNewAndInRegistryForm, ThePathsAndTheCounter})
        check();
    std::cout << passed << " passed, " << failed << " failed\n";
    // Zero when no check failed, so a calling script can go by the exit code without reading the
    // output.
    return failed == 0 ? 0 : 1;
}
