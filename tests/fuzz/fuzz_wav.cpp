// Fuzz target: an alarm sound file read as RIFF/PCM; a sound that loads is whole and in range.
#include <string.h>

#include <string>

#include "fuzz/fuzz.h"
#include "uirules/alarmsound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  alarm_pcm_st *pcm = AlarmSoundParse(data, size, "in.wav");
  if (pcm) {
    NVFuzzCheck(pcm->channels == 1 || pcm->channels == 2, "one or two channels");
    NVFuzzCheck(pcm->rate >= 8000 && pcm->rate <= 192000, "a rate in range");
    NVFuzzCheck(pcm->frames > 0 && pcm->frames * pcm->channels <= size, "no more samples than bytes");
    volatile long sum = 0;  // every sample readable (the sanitizers watch)
    for (size_t i = 0; i < pcm->frames * pcm->channels; i++) sum = sum + pcm->samples[i];
    NVFuzzCheck(!strcmp(pcm->name, "in.wav"), "the name kept");
  }
  AlarmSoundFree(pcm);
  return 0;
}

// A little 16-bit stereo sound, an 8-bit mono one and one with an extra chunk before the data.
static std::string wav(int channels, int bits, int frames, bool extra) {
  auto le = [](std::string &s, uint32_t v, int n) {
    for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 0xff);
  };
  std::string body = "WAVEfmt ";
  le(body, 16, 4);
  le(body, 1, 2);
  le(body, channels, 2);
  le(body, 44100, 4);
  le(body, 44100 * channels * bits / 8, 4);
  le(body, channels * bits / 8, 2);
  le(body, bits, 2);
  if (extra) {
    body += "LIST";
    le(body, 3, 4);
    body += "abc";
    body += '\0';
  }
  body += "data";
  le(body, frames * channels * bits / 8, 4);
  for (int i = 0; i < frames * channels * bits / 8; i++) body += (char)(i * 37);
  std::string out = "RIFF";
  le(out, (uint32_t)body.size(), 4);
  return out + body;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  for (std::string s : {wav(2, 16, 64, false), wav(1, 8, 100, false), wav(2, 16, 10, true)})
    add((const uint8_t *)s.data(), s.size(), user);
}
