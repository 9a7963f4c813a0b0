// Fuzzing harness for the AnaMark reader: every input is the text of a
// .tun. It is read and, when accepted, fitted to a tone system; the tone
// system is written as a .tun again, which must read back and fit to a
// tone system that gives every key the same pitch within 0.001 cent. A
// refusal must name its error and, but for a file that cannot be opened,
// a line of the text; a fitted tuning must have 1 to 72 places, finite
// frequencies and a tone that sounds. Anything else (a crash, undefined
// behaviour, a leak, a hang) is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/table_generator.h"
#include "tunings/anamark.h"
#include "tunings/tuning_export.h"

namespace {

// The tone system of a text, or false when it is refused (checked).
bool ToneSystemOf(const std::string& text, kvar::ToneSystem& tones) {
  kvar::TunKeys keys;
  kvar::TunFailure failure;
  kvar::ScalaTuning tuning;
  std::vector<int> withoutTone;
  if (!kvar::ReadTun(text, "f.tun", keys, failure) ||
      !kvar::TuneKeys(keys, tuning, withoutTone, failure)) {
    if (failure.error == kvar::TunError::None || kvar::TunMessage(failure).empty() ||
        failure.line < 1)
      __builtin_trap();
    return false;
  }
  if (tuning.width < 1 || tuning.width > 72 ||
      tuning.frequency.size() != static_cast<std::size_t>(tuning.width) ||
      !std::isfinite(tuning.periodCents))
    __builtin_trap();
  bool sounds = false;
  for (double hz : tuning.frequency) {
    if (!std::isfinite(hz) || hz < 0) __builtin_trap();
    sounds = sounds || hz > 0;
  }
  if (!sounds) __builtin_trap();
  return kvar::tone_system_from_frequencies(tuning.anchor, tuning.width, tuning.frequency.data(),
                                            tuning.periodCents, tones);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvar::ToneSystemExport source;
  source.name = "F";
  if (!ToneSystemOf(std::string(reinterpret_cast<const char*>(data), size), source.tones)) return 0;
  kvar::TuningExport out = kvar::ExportToneSystem(source, kvar::TuningFormat::AnaMark);
  if (out.refusal != kvar::ExportRefusal::None || out.files.size() != 1) __builtin_trap();
  kvar::ToneSystem back{};
  if (!ToneSystemOf(out.files[0].bytes, back)) __builtin_trap();
  for (int key = 0; key < 128; ++key) {
    int64_t before = 0, after = 0;
    bool sounded = kvar::KeyPitch(source.tones, key, before);
    bool sounds = kvar::KeyPitch(back, key, after);
    // A key without tone comes back without tone or at its equal-tempered
    // pitch, as written.
    if (!sounded) {
      if (sounds && std::llabs(after - static_cast<int64_t>(key) * kvar::kUnitsPerSemitone) > 168)
        __builtin_trap();
      continue;
    }
    if (!sounds || std::llabs(after - before) > 168) __builtin_trap();  // 0.001 cent
  }
  return 0;
}
