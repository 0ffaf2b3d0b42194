// kavrena-cli killed with SIGKILL while it rebuilds a large file: whenever it dies, the
// file is the original, the file as the ID3v2 pass left it, or the finished result. The
// same when two runs start on one file and the second is killed; and a file with two names,
// written through itself, is finished by the next run.
//
// KAVRENA_KILLS sets the number of kills and of races (default 12, so the test stays short).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace kavrena::test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAudioMegabytes = 50;
constexpr int kDefaultKills = 12;

int KillCount() {
    const char* text = std::getenv("KAVRENA_KILLS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : kDefaultKills;
}

// The Russian title outgrows the tag's room once transliterated, so the file is rebuilt;
// the record is then rewritten in place.
const std::string kTitle = Utf8ToCp1251("Щедрый вечер");
const std::string kOldTag = Tag(3, FrameV23("TIT2", Latin(kTitle)), 4);

pid_t StartCli(const fs::path& file) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(KAVRENA_CLI_PATH, KAVRENA_CLI_PATH, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool Exited(pid_t pid, int& status) {
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// The inode under a path, 0 when nothing is there: a rename over the path changes it.
ino_t InodeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The process holds a file of the folder open other than `file` itself: its temporary one,
// which may have no name at all yet.
bool HoldsAnotherFileIn(pid_t pid, const fs::path& folder, const fs::path& file) {
    std::error_code error;
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(it->path(), unreadable);
        if (!unreadable && target.parent_path() == folder && target != file) return true;
    }
    return false;
}

enum class State { Original, AfterID3v2Pass, Complete, Other };
constexpr const char* kStateNames[] = {"original", "after the ID3v2 pass", "complete", "other"};

class CrashSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string megabyte = Audio(1u << 20);
        original_ = kOldTag;
        original_.reserve(kOldTag.size() + kAudioMegabytes * megabyte.size() + 128);
        for (std::size_t i = 0; i < kAudioMegabytes; ++i)
            original_ += megabyte;
        original_ += RecordWithTitle(kTitle);
        file_ = dir_ / "big.mp3";
        WriteBytes(file_, original_);
        const auto start = Clock::now();
        int status = 0;
        ASSERT_EQ(::waitpid(StartCli(file_), &status, 0) > 0 && WIFEXITED(status)
                      ? WEXITSTATUS(status)
                      : -1,
                  0);
        runTime_ = Clock::now() - start;
        complete_ = ReadBytes(file_);
        // A new tag in front of the audio, the record rewritten in place.
        const std::size_t audio = original_.size() - kOldTag.size() - 128;
        ASSERT_GT(complete_.size(), original_.size());
        const std::size_t newTag = complete_.size() - audio - 128;
        ASSERT_EQ(complete_.compare(newTag, audio, original_, kOldTag.size(), audio), 0);
        ASSERT_NE(complete_.substr(complete_.size() - 128),
                  original_.substr(original_.size() - 128));
        ASSERT_FALSE(LeftoverIn(dir_.Path()));
    }

    State Classify(const std::string& now) const {
        if (now == original_) return State::Original;
        if (now.size() != complete_.size()) return State::Other;
        const std::size_t body = now.size() - 128;
        if (now.compare(0, body, complete_, 0, body) != 0) return State::Other;
        const std::string_view end = std::string_view(now).substr(body);
        if (end == std::string_view(original_).substr(original_.size() - 128))
            return State::AfterID3v2Pass;
        if (end == std::string_view(complete_).substr(body)) return State::Complete;
        return State::Other;
    }

    // Kills at a moment chosen three ways in turn: a share of a whole run (or after it),
    // a while after the temporary file is opened (the copy and its flush), and just after
    // the rename puts the rebuilt file in place (the ID3v1 pass).
    void RunAndKill(int attempt, int kills) {
        if (LeftoverIn(dir_.Path())) ++startedOverALeftover_;
        const ino_t originalFile = InodeOf(file_);
        const pid_t pid = StartCli(file_);
        int status = 0;
        bool reaped = false;
        const auto start = Clock::now();
        auto waitFor = [&](auto condition) {
            while (!condition() && !(reaped = Exited(pid, status)))
                std::this_thread::yield();
        };
        switch (attempt % 3) {
            case 0: {
                const double share = 1.5 * (attempt + 0.5) / kills;
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(runTime_ * share));
                break;
            }
            case 1:
                waitFor([&] { return HoldsAnotherFileIn(pid, dir_.Path(), file_); });
                std::this_thread::sleep_for(std::chrono::microseconds(attempt * 997 % 20000));
                break;
            default:
                waitFor([&] { return InodeOf(file_) != originalFile; });
                std::this_thread::sleep_for(std::chrono::microseconds(attempt * 331 % 5000));
                break;
        }
        if (reaped) return;  // it ran to the end; its pid may already be another's
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    TempDir dir_;
    fs::path file_;
    std::string original_, complete_;
    Clock::duration runTime_{};
    int startedOverALeftover_ = 0;
};

TEST_F(CrashSafetyTest, AKilledRunLeavesTheOriginalTheHalfwayFileOrTheResultAndTheNextRunFinishes) {
    const int kills = KillCount();
    int seen[4] = {};
    for (int attempt = 0; attempt < kills; ++attempt) {
        WriteBytes(file_, original_);  // what the last kill left beside it stays, for the next run
        RunAndKill(attempt, kills);
        const State state = Classify(ReadBytes(file_));
        ++seen[static_cast<int>(state)];
        ASSERT_NE(state, State::Other)
            << "kill " << attempt << " left a file that is none of the three";
    }
    std::cout << "[ kills    ] " << kills << ":";
    for (int state = 0; state < 3; ++state)
        std::cout << ' ' << kStateNames[state] << ' ' << seen[state] << ';';
    std::cout << " runs started beside a leftover: " << startedOverALeftover_ << '\n';

    int status = 0;
    ASSERT_EQ(
        ::waitpid(StartCli(file_), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
        0);
    EXPECT_EQ(Classify(ReadBytes(file_)), State::Complete);
    EXPECT_FALSE(LeftoverIn(dir_.Path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

int ExitStatus(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whichever run locks the file first holds it until it is done, and the other is refused:
// the killed one's death never leaves a file cut short, whether it started first or second.
TEST_F(CrashSafetyTest, TwoRunsOnOneFileWithOneKilledAnywhereNeverCutIt) {
    const int races = KillCount();
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const auto partOfARun = [&](double most) {
        return std::chrono::duration_cast<Clock::duration>(runTime_ * (most * share(random)));
    };
    int seen[4] = {};
    for (int race = 0; race < races; ++race) {
        WriteBytes(file_, original_);
        const bool killedOneFirst = race % 2 == 1;
        const pid_t first = StartCli(file_);
        std::this_thread::sleep_for(partOfARun(0.2));
        const pid_t second = StartCli(file_);
        const pid_t killed = killedOneFirst ? first : second;
        std::this_thread::sleep_for(partOfARun(1.2));
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
        ExitStatus(killed == first ? second : first);
        const std::string now = ReadBytes(file_);
        ASSERT_GE(now.size(), original_.size()) << "race " << race;
        const State state = Classify(now);
        ++seen[static_cast<int>(state)];
        ASSERT_NE(state, State::Other)
            << "race " << race << " left a file that is none of the three";
    }
    std::cout << "[ races    ] " << races << ":";
    for (int state = 0; state < 3; ++state)
        std::cout << ' ' << kStateNames[state] << ' ' << seen[state] << ';';
    std::cout << '\n';
    ASSERT_EQ(ExitStatus(StartCli(file_)), 0);
    EXPECT_EQ(Classify(ReadBytes(file_)), State::Complete);
    EXPECT_FALSE(LeftoverIn(dir_.Path()));
}

// A file with a second name keeps its inode: the new content is written through it from a
// journal, which the next run finishes from when this one dies halfway.
TEST_F(CrashSafetyTest, AFileWithTwoNamesKilledHalfWrittenIsFinishedByTheNextRun) {
    const fs::path second = dir_ / "second name.mp3";
    const int kills = KillCount() / 2;
    int halfWritten = 0;
    for (int attempt = 0; attempt < kills; ++attempt) {
        WriteBytes(file_, original_);
        fs::remove(second);
        fs::create_hard_link(file_, second);
        const pid_t pid = StartCli(file_);
        // The journal is copied, then the file written: about two rebuilds' time.
        std::this_thread::sleep_until(Clock::now() +
                                      std::chrono::duration_cast<Clock::duration>(
                                          runTime_ * (2.0 * (attempt + 0.5) / kills)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (Classify(ReadBytes(file_)) == State::Other) {
            ++halfWritten;
            EXPECT_TRUE(LeftoverIn(dir_.Path())) << "a half-written file without its journal";
        }
        ASSERT_EQ(ExitStatus(StartCli(file_)), 0) << "attempt " << attempt;
        EXPECT_EQ(Classify(ReadBytes(file_)), State::Complete) << "attempt " << attempt;
        EXPECT_TRUE(fs::equivalent(file_, second));
        EXPECT_FALSE(LeftoverIn(dir_.Path())) << "attempt " << attempt;
    }
    std::cout << "[ kills    ] " << kills << " on a file with two names, " << halfWritten
              << " of them left it half written\n";
}

}  // namespace
}  // namespace kavrena
