// The alarm sound layer: RIFF/PCM reading, the request log, and playing through ALSA's file
// plugin (the test HOME's .asoundrc points "default" at it) with the samples measured by sox.
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/rc.h"
#include "support/testutil.h"
#include "uirules/alarmsound.h"

namespace {

// The test HOME, made before the first ALSA call of the program.
struct AlsaHome {
  // raw is the headerless recording that the file plugin writes; the playback tests judge a sound
  // by this file's size and content.
  std::string home, raw;
  AlsaHome() {
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char t[] = "/tmp/nv-alarmsound-XXXXXX";
    home = mkdtemp(t) ? t : "/tmp";
    raw = home + "/out.raw";
    // The exclamation mark replaces the system's "default" instead of merging with it. The null
    // slave needs no sound card, and the raw format adds no header, so 16-bit stereo takes exactly
    // 4 bytes a frame.
    nvtest::WriteFile(home + "/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + raw +
                                              "\"\n  format \"raw\"\n}\n");
    setenv("HOME", home.c_str(), 1);
    // ALSA caches its parsed configuration; dropping it makes the next open read the .asoundrc
    // under the new HOME.
    snd_config_update_free_global();
  }
  ~AlsaHome() { nvtest::RunCommand("rm -rf " + nvtest::ShellQuote(home)); }
};
AlsaHome &Home() {
  static AlsaHome h;
  return h;
}
// Calling Home() from a static initialiser sets HOME before main runs, so no test or player thread
// can open ALSA ahead of it.
const AlsaHome &kHomeFirst = Home();

std::string Sound(const char *name) { return nvtest::BinaryPath(std::string("resources/audio/") + name); }

// A missing file gives -1, so a wait for "larger than n bytes" simply goes on until the plugin has
// created the file.
long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// Waits (generous deadline) until cond holds.
template <class F>
bool WaitFor(F cond) {
  // The steady clock keeps the deadline right even if the system time is changed during the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The low n bytes of v, least significant first, as RIFF stores numbers: Le(44100, 4) gives 44 AC
// 00 00. n may be at most 4, the width of v.
std::string Le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 0xff);
  return s;
}

// A RIFF/WAVE file with the given format fields and data bytes.
std::string Wav(int format, int channels, uint32_t rate, int bits, const std::string &data, int32_t data_len = -1) {
  // Byte rate and block size are derived from the other fields: 44100 Hz, 2 channels and 16 bits
  // give 176400 bytes a second and 4 bytes a frame.
  std::string fmt = Le(format, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bits / 8, 4) +
                    Le(channels * bits / 8, 2) + Le(bits, 2);
  // A negative data_len writes the true size; any other value lets the header claim more or less
  // than is there. The samples start at byte 44: 8 for the RIFF header, 36 for the rest.
  std::string body = "WAVEfmt " + Le(16, 4) + fmt + "data" + Le(data_len < 0 ? (uint32_t)data.size() : data_len, 4) + data;
  return "RIFF" + Le((uint32_t)body.size(), 4) + body;
}

}  // namespace

TEST(AlarmSound, ReadsPcmAndRefusesEverythingElse) {
  // Eight bytes are four 16-bit samples, so they make two stereo frames, or eight frames of 8-bit
  // mono.
  std::string four(8, '\x10');
  struct Case {
    const char *what;
    std::string bytes;
    size_t frames;  // 0: refused
  } cases[] = {
      {"16-bit stereo", Wav(1, 2, 44100, 16, four), 2},
      {"8-bit mono", Wav(1, 1, 8000, 8, four), 8},
      {"a data chunk cut short plays what is there", Wav(1, 2, 44100, 16, four, 4000), 2},
      {"compressed", Wav(3, 2, 44100, 16, four), 0},
      {"three channels", Wav(1, 3, 44100, 16, four), 0},
      {"24 bits", Wav(1, 2, 44100, 24, four), 0},
      {"rate too low", Wav(1, 2, 100, 16, four), 0},
      {"no samples", Wav(1, 2, 44100, 16, ""), 0},
      {"not RIFF", "RIFX" + Wav(1, 2, 44100, 16, four).substr(4), 0},
      {"a chunk longer than the file", Wav(1, 2, 44100, 16, four).substr(0, 20) + Le(0xfffffff0u, 4) + std::string(40, 0), 0},
      {"short", "RIFF", 0},
  };
  for (const Case &c : cases) {
    alarm_pcm_st *p = AlarmSoundParse((const uint8_t *)c.bytes.data(), c.bytes.size(), "x.wav");
    if (!c.frames) {
      EXPECT_EQ(p, nullptr) << c.what;
    } else {
      ASSERT_NE(p, nullptr) << c.what;
      EXPECT_EQ(p->frames, c.frames) << c.what;
      EXPECT_STREQ(p->name, "x.wav");
    }
    // This also runs with null after each refused case, so the free function has to accept it.
    AlarmSoundFree(p);
  }
  // 8-bit samples are widened around their mid-point 128.
  alarm_pcm_st *p = AlarmSoundParse((const uint8_t *)Wav(1, 1, 8000, 8, std::string("\x80\xff\x00", 3)).data(), 47, "");
  // The length 47 is the 44 header bytes plus three samples. They widen as (byte - 128) * 256: 128
  // gives 0, 255 gives 32512 and 0 gives -32768.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->samples[0], 0);
  EXPECT_EQ(p->samples[1], 127 << 8);
  EXPECT_EQ(p->samples[2], -32768);
  AlarmSoundFree(p);
  // Files: a missing one and the built sounds.
  EXPECT_EQ(AlarmSoundLoad("/nonexistent/dr_alarm.wav"), nullptr);
  // A directory can exist and still not be a sound, so it must give null just like a missing file.
  EXPECT_EQ(AlarmSoundLoad("/tmp"), nullptr);
  alarm_pcm_st *chime = AlarmSoundLoad(Sound("dr_chime.wav").c_str());
  ASSERT_NE(chime, nullptr);
  EXPECT_EQ(chime->channels, 2);
  EXPECT_EQ(chime->rate, 44100);
  EXPECT_STREQ(chime->name, "dr_chime.wav");
  AlarmSoundFree(chime);
}

TEST(AlarmSound, WithoutADeviceEveryRequestIsLoggedAndNothingPlays) {
  alarm_pcm_st *a = AlarmSoundLoad(Sound("dr_alarm.wav").c_str());
  ASSERT_NE(a, nullptr);
  alarm_player_st p;
  ASSERT_EQ(AlarmPlayerInit(&p, nullptr, 1), RC_OK);
  // The request is refused for want of a device but still enters the log, which is what the count
  // of three below relies on.
  EXPECT_EQ(AlarmPlayerLoop(&p, a), RC_NOT_FOUND);
  EXPECT_EQ(AlarmPlayerStop(&p), RC_OK);
  EXPECT_EQ(AlarmPlayerOnce(&p, a), RC_NOT_FOUND);
  EXPECT_EQ(AlarmPlayerBusy(&p), 0);
  const char *want[] = {"loop dr_alarm.wav", "stop", "once dr_alarm.wav"};
  ASSERT_EQ(AlarmPlayerRequestCount(&p), 3);
  for (int i = 0; i < 3; i++) {
    char t[80];
    ASSERT_EQ(AlarmPlayerRequest(&p, i, t, sizeof t), RC_OK);
    EXPECT_STREQ(t, want[i]);
  }
  char t[80];
  EXPECT_EQ(AlarmPlayerRequest(&p, 3, t, sizeof t), RC_NOT_FOUND);
  EXPECT_EQ(AlarmPlayerLoop(nullptr, a), RC_BAD_ARGUMENT);
  EXPECT_EQ(AlarmPlayerLoop(&p, nullptr), RC_BAD_ARGUMENT);
  AlarmPlayerFree(&p);
  AlarmPlayerFree(&p);  // harmless twice
  // A device that does not exist: the thread gives up, nothing hangs.
  ASSERT_EQ(AlarmPlayerInit(&p, "nv_no_such_device", 0), RC_OK);
  // Starting succeeds even with a bad device name, because the device is opened later on the
  // player's thread; the error shows only in the failure count.
  EXPECT_EQ(AlarmPlayerLoop(&p, a), RC_OK);
  EXPECT_TRUE(WaitFor([&] { return AlarmPlayerBusy(&p) == 0; }));
  EXPECT_EQ(p.failures, 1);
  EXPECT_EQ(AlarmPlayerFrames(&p), 0);
  AlarmPlayerFree(&p);
  AlarmSoundFree(a);
}

TEST(AlarmSound, LoopWritesSamplesUntilStoppedAndAChimeWritesItselfOnce) {
  if (!nvtest::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  const AlsaHome &h = Home();
  alarm_pcm_st *a = AlarmSoundLoad(Sound("dr_alarm.wav").c_str());
  alarm_pcm_st *c = AlarmSoundLoad(Sound("dr_chime.wav").c_str());
  ASSERT_TRUE(a && c);
  alarm_player_st p;
  ASSERT_EQ(AlarmPlayerInit(&p, "default", 1), RC_OK);
  // Removing an earlier recording makes the sizes below count this playback alone.
  unlink(h.raw.c_str());
  ASSERT_EQ(AlarmPlayerLoop(&p, a), RC_OK);
  // More than one copy of the sound: it loops.
  ASSERT_TRUE(WaitFor([&] { return FileSize(h.raw) > (long)(a->frames * 4 + 8192); })) << FileSize(h.raw);
  EXPECT_EQ(AlarmPlayerBusy(&p), 1);
  ASSERT_EQ(AlarmPlayerStop(&p), RC_OK);
  // There is no wait here: once the stop call returns, the player must already be idle.
  EXPECT_EQ(AlarmPlayerBusy(&p), 0);
  long stopped = FileSize(h.raw);
  int64_t frames = AlarmPlayerFrames(&p);
  // The file may hold less than the player counted, but not more.
  EXPECT_LE(stopped, frames * 4);
  std::string stat;
  // Raw data has no header, so sox must be told rate, encoding and channels. It prints its
  // statistics on stderr, hence the redirection.
  ASSERT_EQ(nvtest::RunCommand("sox -t raw -r 44100 -e signed -b 16 -c 2 " + nvtest::ShellQuote(h.raw) + " -n stat 2>&1", &stat), 0);
  size_t at = stat.find("RMS     amplitude:");
  ASSERT_NE(at, std::string::npos) << stat;
  // The label is 18 characters long, and atof skips the blanks after it. A level above 0.05 of
  // full scale shows that real sound was written and not silence.
  EXPECT_GT(atof(stat.c_str() + at + 18), 0.05) << stat;
  // Nothing writes after the stop: a new sound starts a new file, and the frame count stays.
  EXPECT_EQ(FileSize(h.raw), stopped);
  EXPECT_EQ(AlarmPlayerFrames(&p), frames);

  unlink(h.raw.c_str());
  ASSERT_EQ(AlarmPlayerOnce(&p, c), RC_OK);
  // A chime ends by itself, so the test waits for idle instead of calling stop, which could cut it
  // short.
  ASSERT_TRUE(WaitFor([&] { return AlarmPlayerBusy(&p) == 0; }));
  EXPECT_EQ(FileSize(h.raw), (long)(c->frames * 4));
  std::string wrote, file;
  ASSERT_TRUE(nvtest::ReadFile(h.raw, &wrote));
  ASSERT_TRUE(nvtest::ReadFile(Sound("dr_chime.wav"), &file));
  // Skipping the 44 header bytes leaves the samples, which must match byte for byte, with no
  // padding at the end.
  EXPECT_TRUE(wrote == file.substr(44)) << "the chime's samples, exactly once";
  // The loop counts as one play however often it repeated; the chime is the second.
  EXPECT_EQ(p.plays, 2);
  AlarmPlayerFree(&p);
  AlarmSoundFree(a);
  AlarmSoundFree(c);
}

// Loops started and stopped at once from one thread while another asks how it goes.
TEST(AlarmSoundThreads, StartStopWhileAnotherThreadWatches) {
  alarm_pcm_st *a = AlarmSoundLoad(Sound("dr_alarm.wav").c_str());
  ASSERT_NE(a, nullptr);
  alarm_player_st p;
  ASSERT_EQ(AlarmPlayerInit(&p, "default", 1), RC_OK);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // The answers are thrown away: the point is to make these calls while the other thread starts
    // and stops the player.
    while (!done.load()) {
      AlarmPlayerBusy(&p);
      AlarmPlayerFrames(&p);
      AlarmPlayerRequestCount(&p);
    }
  });
  for (int i = 0; i < 20; i++) {
    ASSERT_EQ(i % 3 ? AlarmPlayerLoop(&p, a) : AlarmPlayerOnce(&p, a), RC_OK);
    // Odd rounds stop a sound that has written frames; even rounds stop right after the start,
    // when the thread may not have got that far.
    if (i % 2) {
      ASSERT_TRUE(WaitFor([&] { return AlarmPlayerFrames(&p) > 0; }));
    }
    AlarmPlayerStop(&p);
    EXPECT_EQ(AlarmPlayerBusy(&p), 0);
  }
  done = true;
  // The watcher uses p, so it must have ended before the player is freed.
  watcher.join();
  // Twenty starts and twenty stops, each logged once.
  EXPECT_EQ(AlarmPlayerRequestCount(&p), 40);
  AlarmPlayerFree(&p);
  AlarmSoundFree(a);
}
