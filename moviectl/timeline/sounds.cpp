// Sounds of the timeline: the event sounds frames and buttons start, each timeline's stream
// queued block by block as its frames are shown, and the notices of Sound objects whose
// sound has ended. Decoding happens once per sound; the mixer plays the samples.
#include <algorithm>

#include "moviectl/script/signals.h"
#include "moviectl/sound/sound_decoder.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

// Button transitions, in the order of a button's sound table.
constexpr uint16_t kTransitionConditions[4] = {0x0002, 0x0001, 0x0004, 0x0008};

std::shared_ptr<const SoundDef> soundCharacter(const MovieDef* movie, uint16_t id) {
  const Character* c = movie ? movie->character(id) : nullptr;
  return c && c->kind == Character::Sound ? c->sound : nullptr;
}

}  // namespace

std::shared_ptr<const Pcm> Player::decodedSound(const std::shared_ptr<const SoundDef>& def) {
  if (!def) return nullptr;
  auto it = decodedSounds_.find(def);
  if (it != decodedSounds_.end()) return it->second;
  auto pcm = decodeSound(*def);
  decodedSounds_[def] = pcm;
  return pcm;
}

std::shared_ptr<const SoundDef> Player::exportedSound(DisplayObject* clip, const std::string& linkage) {
  const MovieDef* movie = clip && clip->movie ? clip->movie.get() : movie_.get();
  if (!movie) return nullptr;
  auto it = movie->exports.find(toLowerAscii(linkage));
  return it == movie->exports.end() ? nullptr : soundCharacter(movie, it->second);
}

void Player::playSound(DisplayObject* clip, const std::shared_ptr<const SoundDef>& def, const SoundInfo& info) {
  if (!def) return;
  if (info.syncStop) {
    mixer_->stopSource(def.get());
    return;
  }
  if (info.syncNoMultiple && mixer_->playing(def.get())) return;
  SoundPlay play;
  play.pcm = decodedSound(def);
  play.source = def.get();
  play.group = clip;
  play.inPoint = info.hasInPoint ? info.inPoint : 0;
  play.outPoint = info.hasOutPoint ? info.outPoint : 0;
  play.loops = info.loops;
  play.envelope = info.envelope;
  mixer_->start(std::move(play));
}

void Player::playFrameSounds(DisplayObject* clip, const Frame& f, bool jumped) {
  const MovieDef* movie = clip->movie ? clip->movie.get() : movie_.get();
  for (const SoundStart& s : f.sounds)
    playSound(clip, s.className.empty() ? soundCharacter(movie, s.soundId) : exportedSound(clip, s.className), s.info);

  const SoundStreamHead* head = clip->timeline ? clip->timeline->stream.get() : nullptr;
  if (!head) return;
  TimelineStream& stream = timelineStreams_[clip];
  // A jump starts the stream again from the block of the frame jumped to.
  if (jumped || !stream.decoder) {
    mixer_->streamStop(clip);
    stream.decoder = std::make_unique<StreamDecoder>(*head);
    stream.blocks = 0;
  }
  if (!f.streamBlock.data) {
    // The author's stream ended before the timeline: its clock stops with its last sample.
    if (stream.blocks > 0) mixer_->streamEnd(clip);
    return;
  }
  mixer_->streamAppend(clip, stream.decoder->decodeBlock(f.streamBlock), clip);
  ++stream.blocks;
}

void Player::playButtonSound(DisplayObject* button, uint16_t condition) {
  if (!button->character || !button->character->button) return;
  const ButtonDef& def = *button->character->button;
  for (int i = 0; i < 4; ++i)
    if ((condition & kTransitionConditions[i]) && def.sounds[i].soundId)
      playSound(button->parent ? button->parent : button, soundCharacter(button->movie.get(), def.sounds[i].soundId),
                def.sounds[i].info);
}

void Player::forgetSounds(DisplayObject* d) {
  if (timelineStreams_.erase(d)) mixer_->streamStop(d);
}

void Player::stopAllSounds() {
  mixer_->stopAll();
  timelineStreams_.clear();
  soundListeners_.clear();
}

int Player::framesBehindSound() {
  DisplayObject* main = root(0);
  auto it = main ? timelineStreams_.find(main) : timelineStreams_.end();
  if (it == timelineStreams_.end() || !movie_) return 0;
  if (!main->playing) {
    // A stopped timeline stops its stream: nothing to keep pace with.
    mixer_->streamEnd(main);
    return 0;
  }
  double rate = movie_->header.frameRate();
  if (rate <= 0) return 0;
  double perFrame = Mixer::kRate / rate;
  // Frames' worth of the stream heard against frames shown; one frame of slack so the stream
  // always has the next block queued while it plays the current one.
  double heard = double(mixer_->streamPlayed(main)) / perFrame;
  int behind = int(heard) - (it->second.blocks - 1);
  return std::clamp(behind, 0, 4);
}

int Player::startObjectSound(Object* soundObject, SoundPlay play) {
  if (soundObject && soundObject->sound) {
    uint64_t owner = nextSoundOwner_++;
    soundObject->sound->owner = owner;
    soundListeners_[owner] = soundObject;
    play.owner = owner;
  }
  return mixer_->start(std::move(play));
}

void Player::deliverSoundCompletions() {
  for (uint64_t owner : mixer_->takeFinished()) {
    auto it = soundListeners_.find(owner);
    if (it == soundListeners_.end()) continue;
    Object* o = it->second;
    soundListeners_.erase(it);
    runContained([&] {
      Value handler = getMember(Value(o), "onSoundComplete");
      Args none;
      if (handler.isObject()) call(handler, Value(o), none);
    });
    runQueue();
  }
  // Sounds stopped by a script or a frame end without a notice: their objects wait no longer.
  std::erase_if(soundListeners_, [&](const auto& kv) { return !mixer_->ownerPending(kv.first); });
}

Player::SoundTransform Player::soundTransform(DisplayObject* target) const {
  auto it = soundTransforms_.find(target);
  return it == soundTransforms_.end() ? SoundTransform() : it->second;
}

void Player::setSoundTransform(DisplayObject* target, const SoundTransform& t) {
  soundTransforms_[target] = t;
  mixer_->setGroupTransform(target, t.volume, t.pan);
}

}  // namespace moviectl
