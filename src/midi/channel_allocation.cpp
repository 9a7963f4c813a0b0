// The channel allocation: a note's channel chosen in up to three passes
// over its pool (one that fits, an idle one, the nearest to share), each a
// walk of at most 16 channels, so a choice costs the same however many
// notes sound.
#include "midi/channel_allocation.h"

#include <cstdlib>

namespace kvar {

ChannelAllocation::ChannelAllocation(Setting setting) : kind_(setting) {
  for (int c = 0; c < kMidiChannels; ++c) {
    setting_[c] = kind_ == Setting::Bend ? kBendCentre : -1;
    owner_[c] = -1;
  }
  for (auto& program : tuned_)
    for (int32_t& v : program) v = -1;
}

int32_t ChannelAllocation::TuningOf(int program, int key) const {
  if (program >= 0 && program < kTrackedPrograms && tuned_[program][key] >= 0)
    return tuned_[program][key];
  return int32_t(key) << 14;
}

bool ChannelAllocation::Tune(int program, int key, int32_t value) {
  if (program < 0 || program >= kTrackedPrograms) return true;
  if (tuned_[program][key] == value) return false;
  tuned_[program][key] = value;
  return true;
}

bool ChannelAllocation::Tunable(int program, int key, int32_t value) const {
  if (TuningOf(program, key) == value) return true;
  for (int c = 0; c < kMidiChannels; ++c)
    if (setting_[c] == program && keys_[c][key] > 0) return false;
  return true;
}

int64_t ChannelAllocation::Distance(int channel, int key, int want, int32_t value) const {
  if (kind_ == Setting::Bend) return std::llabs(int64_t(setting_[channel]) - want);
  return std::llabs(int64_t(TuningOf(setting_[channel], key)) - value);
}

ChannelAllocation::Choice ChannelAllocation::Choose(const std::vector<int>& pool, int key, int want,
                                                    int32_t value, int owner) const {
  Choice choice;
  auto carries = [&](int c) { return owner >= 0 && owner_[c] == owner; };
  // With tuning programs, the note's program can take it unless its key
  // sounds at another pitch (a note of another program shares a channel
  // of it).
  const bool programs = kind_ == Setting::TuningProgram;
  const bool tunable = !programs || Tunable(want, key, value);
  if (programs && tunable) {
    // A channel of the note's program that does not sound its key: one
    // that sounds notes first, so that the notes take few channels.
    int idle = -1;
    for (int c : pool) {
      if (setting_[c] != want || keys_[c][key] > 0 || (owner >= 0 && !carries(c))) continue;
      if (sounding_[c] > 0) {
        choice.channel = c;
        return choice;
      }
      if (idle < 0) idle = c;
    }
    if (idle >= 0) {
      choice.channel = idle;
      return choice;
    }
  }
  // A channel that sounds nothing: one that carries the note's owner at
  // the setting it needs (nothing to send), then one that carries its
  // owner, then the one released longest ago, then the first.
  auto fit = [&](int c) { return carries(c) ? (setting_[c] == want ? 2 : 1) : 0; };
  int best = -1;
  for (int c : pool) {
    if (sounding_[c] > 0 || !tunable) continue;
    if (best < 0 || fit(c) > fit(best) ||
        (fit(c) == fit(best) && released_at_[c] < released_at_[best]))
      best = c;
  }
  if (best >= 0) {
    choice.channel = best;
    choice.idle = true;
    return choice;
  }
  // No channel is left: the note shares the one whose pitch for its key is
  // nearest its own (a bend within one step agrees), of those that do not
  // sound its key if there are any; then one that carries its owner, then
  // the one with the fewest notes, then the first.
  bool keyFree = false;
  for (int c : pool) keyFree = keyFree || keys_[c][key] == 0;
  auto rank = [&](int64_t distance) {
    return kind_ == Setting::Bend && distance <= 1 ? 0 : distance;
  };
  int64_t bestDistance = 0;
  for (int c : pool) {
    if (keyFree && keys_[c][key] > 0) continue;
    int64_t d = Distance(c, key, want, value);
    bool better = best < 0 || rank(d) < rank(bestDistance);
    if (!better && rank(d) == rank(bestDistance)) {
      if (carries(c) != carries(best))
        better = carries(c);
      else
        better = sounding_[c] < sounding_[best];
    }
    if (better) best = c, bestDistance = d;
  }
  choice.channel = best;
  choice.shared = true;
  choice.distance = bestDistance;
  return choice;
}

void ChannelAllocation::Start(int channel, int key, int owner) {
  ++keys_[channel][key];
  ++sounding_[channel];
  if (owner >= 0) owner_[channel] = owner;
}

bool ChannelAllocation::End(int channel, int key) {
  if (keys_[channel][key] == 0) return true;
  --keys_[channel][key];
  if (--sounding_[channel] == 0) released_at_[channel] = ++releases_;
  return keys_[channel][key] == 0;
}

}  // namespace kvar
