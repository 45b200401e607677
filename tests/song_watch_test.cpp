// play --watch's decisions, driven by song files in a temporary directory whose modification
// times the tests set themselves: which edits are picked up, what plays after an edit, and
// that an error is reported once per edit while the old song plays on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "song/loader.h"
#include "songtext/song_text.h"
#include "tests/support/file_time.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"
#include "tools/song_start.h"
#include "tools/song_watch.h"

namespace {

namespace fs = std::filesystem;
using Change = SongWatch::Change;

// A song of `entries` order entries, each the same silent pattern.
std::string songText(int entries) {
    return "bus master\n  Distortion dry 1\npattern a tracks 0\norder a*" + std::to_string(entries) + "\n";
}
// Two texts that do not compile, with their errors' line and column.
const std::string kBadParameter = "bus master\n  Distortion dri 1\npattern a tracks 0\norder a*3\n";  // 2:14
const std::string kBadPattern = "bus master\n  Distortion dry 1\npattern a tracks 0\norder a*3 b\n";  // 4:11

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> compiled(const std::string& text) {
    std::vector<uint8_t> stream;
    TextError error;
    EXPECT_TRUE(compileSongText(text, "test", stream, error)) << error.describe();
    return stream;
}

// A loaded song of `entries` entries, positioned at row 0 of `entry`.
SongPtr songAt(int entries, int entry) {
    const std::vector<uint8_t> stream = compiled(songText(entries));
    SongPtr song = loadSong(stream.data(), stream.size());
    if (song) startAtOrder(*song, entry);
    return song;
}

class SongWatchTest : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        path_ = (dir_ / "song.txt").string();
        tool_files::writeFile(path_, bytesOf(songText(4)));
        base_ = file_time::modified(path_);
    }

    // Writes the file and gives it the modification time base + `ms` milliseconds.
    void write(const std::vector<uint8_t>& bytes, int ms) {
        tool_files::writeFile(path_, bytes);
        setTime(ms);
    }
    void setTime(int ms) { ASSERT_TRUE(file_time::setModified(path_, base_, std::chrono::milliseconds(ms))); }

    SongWatch watchFromNow() { return SongWatch(path_, fileState(path_), wholeFileReader(path_)); }

    std::string path_;
    file_time::Stamp base_{};
};

// One watch through a series of edits, as the player sees them between blocks; a reloaded song
// becomes the playing one.
TEST_F(SongWatchTest, EditsAreReloadedAndEachBrokenEditReportedOnce) {
    enum class Edit { None, Write, Touch, Remove };
    struct Step {
        const char* what;
        Edit edit;
        std::string text;  // for Write
        int ms;            // the modification time given by Write and Touch
        Change change;
        int orderCount;         // of the song playing afterwards
        std::string errorLine;  // for Failed: what follows "PATH:"
    };
    const Step steps[] = {
        {"unchanged", Edit::None, "", 0, Change::None, 4, ""},
        {"edited, compiles", Edit::Write, songText(3), 1000, Change::Reloaded, 3, ""},
        {"checked again", Edit::None, "", 0, Change::None, 3, ""},
        {"edited, broken", Edit::Write, kBadParameter, 2000, Change::Failed, 3, "2:14: unknown parameter 'dri'"},
        {"broken, checked again", Edit::None, "", 0, Change::None, 3, ""},
        {"broken differently", Edit::Write, kBadPattern, 3000, Change::Failed, 3, "4:11: unknown pattern 'b'"},
        {"broken, only touched", Edit::Touch, "", 4000, Change::Failed, 3, "4:11: unknown pattern 'b'"},
        {"fixed", Edit::Write, songText(5), 5000, Change::Reloaded, 5, ""},
        {"time moved by 1 ms, same size", Edit::Touch, "", 5001, Change::Reloaded, 5, ""},
        {"same time, other size", Edit::Write, songText(12), 5001, Change::Reloaded, 12, ""},
        {"removed, as while an editor saves", Edit::Remove, "", 0, Change::None, 12, ""},
        {"back as it was", Edit::Write, songText(12), 5001, Change::None, 12, ""},
        {"removed again", Edit::Remove, "", 0, Change::None, 12, ""},
        {"still gone at the next check: said once", Edit::None, "", 0, Change::Removed, 12, ""},
        {"still gone", Edit::None, "", 0, Change::None, 12, ""},
        {"back as it was, after a while", Edit::Write, songText(12), 5001, Change::None, 12, ""},
        {"removed once more", Edit::Remove, "", 0, Change::None, 12, ""},
        {"gone at a second check again: said again", Edit::None, "", 0, Change::Removed, 12, ""},
        {"back, then edited", Edit::Write, songText(6), 6000, Change::Reloaded, 6, ""},
    };

    SongWatch watch = watchFromNow();
    SongPtr playing = songAt(4, 2);
    ASSERT_TRUE(playing);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.edit) {
            case Edit::None: break;
            case Edit::Write: write(bytesOf(step.text), step.ms); break;
            case Edit::Touch: setTime(step.ms); break;
            case Edit::Remove: fs::remove(path_); break;
        }
        SongWatch::Outcome outcome = watch.check(fileState(path_), *playing);
        EXPECT_EQ(outcome.change, step.change);
        if (step.change == Change::Reloaded) {
            ASSERT_TRUE(outcome.song);
            EXPECT_EQ(outcome.order, 2);
            EXPECT_EQ(outcome.error, "");
            freeSong(std::move(playing));
            playing = std::move(outcome.song);
        } else {
            EXPECT_FALSE(outcome.song);
        }
        if (step.change == Change::Failed) {
            EXPECT_EQ(outcome.error.rfind(path_ + ":" + step.errorLine, 0), 0u) << outcome.error;
        } else {
            EXPECT_EQ(outcome.error, "");
        }
        EXPECT_EQ(playing->orderCount, step.orderCount);
        EXPECT_EQ(playing->position.order, 2);
    }
    freeSong(std::move(playing));
}

// The edited song goes on at row 0 of the entry the old one was at, or at its own last entry.
TEST_F(SongWatchTest, EditedSongStartsAtTheEntryBeingPlayed) {
    struct Case {
        int entries;  // of the playing song
        int entry;    // being played
        int newEntries;
        int expected;
    };
    const Case cases[] = {
        {4, 0, 4, 0},  {4, 2, 4, 2},  {4, 3, 4, 3},   // the same list
        {4, 2, 9, 2},  {4, 3, 9, 3},                   // a longer list
        {8, 5, 3, 2},  {8, 7, 1, 0},  {8, 2, 3, 2},    // a shorter one: clamped to its last entry
    };
    int ms = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries at " << c.entry << ", then " << c.newEntries);
        SongPtr playing = songAt(c.entries, c.entry);
        ASSERT_TRUE(playing);
        // Halfway through a row of the entry, as between two blocks.
        playing->position.row = 31;
        playing->position.rowSample = 100;
        SongWatch watch = watchFromNow();
        write(bytesOf(songText(c.newEntries)), ms += 1000);
        SongWatch::Outcome outcome = watch.check(fileState(path_), *playing);
        ASSERT_EQ(outcome.change, Change::Reloaded) << outcome.error;
        ASSERT_TRUE(outcome.song);
        EXPECT_EQ(continuingOrderEntry(*playing, *outcome.song), c.expected);
        EXPECT_EQ(outcome.order, c.expected);
        for (const PlayPosition& position : {outcome.song->position, outcome.song->blockStart}) {
            EXPECT_EQ(position.order, c.expected);
            EXPECT_EQ(position.row, 0);
            EXPECT_EQ(position.rowSample, 0);
        }
        freeSong(std::move(outcome.song));
        freeSong(std::move(playing));
    }
}

// Every way an edited file can fail gives one line naming the file and the reason.
TEST_F(SongWatchTest, EditThatCannotBePlayedIsReportedWithItsReason) {
    std::vector<uint8_t> truncated = compiled(songText(3));
    truncated.resize(60);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;  // how the error starts after "PATH"
    };
    const Case cases[] = {
        {"text that does not compile", bytesOf(kBadParameter), ":2:14: unknown parameter 'dri' of a Distortion"},
        {"a stream the loader refuses", truncated, ": section 'CHAN', byte 60: stream ends"},
        {"neither a stream nor text", {'b', 'p', 'm', 0, '1'}, ": not a song"},
        {"an empty file", {}, ":1:1: the song text is empty"},
    };
    int ms = 0;
    SongPtr playing = songAt(4, 1);
    ASSERT_TRUE(playing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongWatch watch = watchFromNow();
        write(c.bytes, ms += 1000);
        SongWatch::Outcome outcome = watch.check(fileState(path_), *playing);
        EXPECT_EQ(outcome.change, Change::Failed);
        EXPECT_FALSE(outcome.song);
        EXPECT_EQ(outcome.error.rfind(path_ + c.error, 0), 0u) << outcome.error;
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
        EXPECT_EQ(watch.check(fileState(path_), *playing).change, Change::None);
    }
    freeSong(std::move(playing));
}

// A file that changed but cannot be read is an error like any other, and the watch asks the
// reader only when the state changed.
TEST_F(SongWatchTest, ReaderIsAskedOnlyAfterAChange) {
    int reads = 0;
    SongWatch watch("song.txt", FileState{true, 1000, 50}, [&reads](std::vector<uint8_t>&, std::string& error) {
        ++reads;
        error = "song.txt: Permission denied";
        return false;
    });
    SongPtr playing = songAt(4, 1);
    ASSERT_TRUE(playing);
    struct Step {
        FileState state;
        Change change;
        int reads;  // so far
    };
    const Step steps[] = {
        {{true, 1000, 50}, Change::None, 0},   {{false, 0, 0}, Change::None, 0},
        {{true, 1000, 51}, Change::Failed, 1}, {{true, 1000, 51}, Change::None, 1},
        {{true, 2000, 51}, Change::Failed, 2}, {{true, 2000, 51}, Change::None, 2},
    };
    for (const Step& step : steps) {
        SongWatch::Outcome outcome = watch.check(step.state, *playing);
        EXPECT_EQ(outcome.change, step.change) << reads;
        EXPECT_EQ(reads, step.reads);
        if (step.change == Change::Failed) {
            EXPECT_EQ(outcome.error, "song.txt: Permission denied");
        }
    }
    freeSong(std::move(playing));
}

#ifndef _WIN32  // FIFOs
// The watched file replaced by a FIFO, or by a link to one, is refused at once as not a regular
// file, and the old song plays on; the file back as a song is reloaded.
TEST_F(SongWatchTest, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
    SongWatch watch = watchFromNow();
    SongPtr playing = songAt(4, 1);
    ASSERT_TRUE(playing);
    const std::string other = (dir_ / "other-fifo").string();
    ASSERT_EQ(mkfifo(other.c_str(), 0644), 0);
    // A check that waited on a FIFO would wait for good: after a few seconds, a writer comes
    // and goes, so that the test fails instead.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    struct Step {
        const char* what;
        int ms;
    };
    const Step steps[] = {{"a FIFO", 1000}, {"a link to a FIFO", 2000}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fs::remove(path_);
        if (step.ms == 1000) {
            ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
        } else {
            fs::create_symlink(other, path_);
        }
        setTime(step.ms);
        const auto start = std::chrono::steady_clock::now();
        SongWatch::Outcome outcome = watch.check(fileState(path_), *playing);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "waited on the FIFO";
        EXPECT_EQ(outcome.change, Change::Failed);
        EXPECT_FALSE(outcome.song);
        EXPECT_EQ(outcome.error, path_ + ": not a regular file");
        EXPECT_EQ(watch.check(fileState(path_), *playing).change, Change::None) << "reported once";
    }
    done = true;
    writer.join();
    fs::remove(path_);
    write(bytesOf(songText(5)), 3000);
    SongWatch::Outcome outcome = watch.check(fileState(path_), *playing);
    EXPECT_EQ(outcome.change, Change::Reloaded) << outcome.error;
    freeSong(std::move(outcome.song));
    freeSong(std::move(playing));
}
#endif

TEST_F(SongWatchTest, FileStateIsTheModificationTimeAndSize) {
    const FileState first = fileState(path_);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, static_cast<int64_t>(songText(4).size()));
    setTime(1500);
    const FileState later = fileState(path_);
    EXPECT_EQ(later.modifiedNanoseconds - first.modifiedNanoseconds, 1500000000);
    EXPECT_EQ(later.size, first.size);
    EXPECT_FALSE(fileState((dir_ / "missing.txt").string()).exists);
}

// The command line: standard input cannot be watched, and a file that cannot be read is refused
// before any audio is opened.
TEST_F(SongWatchTest, PlayWatchCommandLine) {
    struct Case {
        const char* args;
        int status;
        const char* message;  // part of stderr
    };
    const Case cases[] = {
        {"play - --watch", 2, "trellis play: --watch needs a file; standard input cannot be watched"},
        {"play --watch -", 2, "standard input cannot be watched"},
        {"play missing.txt --watch", 1, "missing.txt: No such file or directory"},
        {"play bad.txt --watch", 1, "bad.txt:2:14: unknown parameter 'dri'"},
    };
    tool_files::writeFile(dir_ / "bad.txt", bytesOf(kBadParameter));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        EXPECT_EQ(out_, "");
    }
}

}  // namespace
