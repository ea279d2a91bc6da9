/*
 * Binds Sound objects to a target clip, or to none, meaning the whole movie, through a
 * SoundBinding that the constructor attaches to the object. Every method reaches that binding
 * through bindingOf and returns undefined without acting when there is none, so the constructor
 * must run first. attachSound picks an exported sound for the target. start decodes it, hands a
 * SoundPlay to the player and keeps the returned instance, which position then reads. Volume and
 * pan are read from the player's transform for the target and written back one part at a time.
 */
#include "moviectl/script/sound_class.h"

#include <algorithm>
#include <cmath>

#include "moviectl/script/native_glue.h"

namespace moviectl {

namespace {

// Gives nullptr for a non-object, or for an object the Sound constructor never ran on.
SoundBinding* bindingOf(const Value& self) { return self.isObject() ? self.o->sound.get() : nullptr; }

double clampedNumber(Player& pl, const Value& v, double low, double high, double otherwise) {
  double n = pl.toNumber(v);
  // NaN and infinities give otherwise, and anything else is clamped: -5 in the range 0..1000 gives
  // 0.
  return std::isfinite(n) ? std::clamp(n, low, high) : otherwise;
}

// new Sound(target): the target is a clip or a path to one; without one the object speaks
// for every sound of the movie.
NATIVE(soundCtor) {
  Object* o = self.isObject() ? self.o : nullptr;
  if (!o) return Value();
  o->sound = std::make_shared<SoundBinding>();
  Value target = arg(args, 0);
  // Takes a clip object or a target path; any other argument leaves the target null, which means
  // the whole movie.
  if (target.isObject())
    o->sound->target = pl.clipOf(target);
  else if (target.type == Value::String)
    o->sound->target = pl.findTarget(target.s);
  return Value(o);
}

NATIVE(attachSound) {
  SoundBinding* b = bindingOf(self);
  if (!b) return Value();
  b->sound = pl.exportedSound(b->target, pl.toString(arg(args, 0)));
  return Value();
}

// start(secondOffset, loops): from an offset in seconds, played `loops` times.
NATIVE(soundStart) {
  SoundBinding* b = bindingOf(self);
  if (!b || !b->sound) return Value();
  SoundPlay play;
  play.pcm = pl.decodedSound(b->sound);
  play.source = b->sound.get();
  play.group = b->target;
  double offset = clampedNumber(pl, arg(args, 0), 0, 86400, 0);
  // Seconds become a sample offset at the mixer's rate, capped at one day; were the rate 44100,
  // 1.5 seconds would give 66150.
  play.inPoint = uint32_t(offset * Mixer::kRate);
  // A loops value below 1, or a missing one, plays the sound once.
  play.loops = uint32_t(clampedNumber(pl, arg(args, 1), 1, 1e6, 1));
  // The instance is kept so position reads this start, and a later start replaces it.
  b->instance = pl.startObjectSound(self.o, std::move(play));
  return Value();
}

// stop(): every sound the object speaks for; stop(name): that exported sound only.
NATIVE(soundStop) {
  SoundBinding* b = bindingOf(self);
  if (!b) return Value();
  // An undefined name counts as no name.
  if (!args.empty() && !args[0].isUndefined()) {
    if (auto def = pl.exportedSound(b->target, pl.toString(args[0]))) pl.mixer().stopSource(def.get());
  } else if (b->target) {
    pl.mixer().stopGroup(b->target);
  } else {
    pl.stopAllSounds();
  }
  return Value();
}

// Reads or changes one side of the volume and pan of the sounds the object speaks for.
Value transformPart(Player& pl, const Value& self, double Player::SoundTransform::*part) {
  SoundBinding* b = bindingOf(self);
  return b ? Value(pl.soundTransform(b->target).*part) : Value();
}

void setTransformPart(Player& pl, const Value& self, double Player::SoundTransform::*part, const Value& v,
                      double low, double high) {
  SoundBinding* b = bindingOf(self);
  if (!b) return;
  Player::SoundTransform t = pl.soundTransform(b->target);
  // A non-number keeps the part's current value, and the other part is written back unchanged.
  t.*part = clampedNumber(pl, v, low, high, t.*part);
  pl.setSoundTransform(b->target, t);
}

NATIVE(getVolume) { return transformPart(pl, self, &Player::SoundTransform::volume); }
NATIVE(getPan) { return transformPart(pl, self, &Player::SoundTransform::pan); }

NATIVE(setVolume) {
  setTransformPart(pl, self, &Player::SoundTransform::volume, arg(args, 0), 0, 1000);
  return Value();
}

NATIVE(setPan) {
  setTransformPart(pl, self, &Player::SoundTransform::pan, arg(args, 0), -100, 100);
  return Value();
}

// Milliseconds of the attached sound, and how far its last start has played.
NATIVE(duration) {
  SoundBinding* b = bindingOf(self);
  if (!b || !b->sound) return Value();
  auto pcm = pl.decodedSound(b->sound);
  // 44100 frames at 22050 per second give 2000 ms; a missing decode or a zero rate gives 0.
  return Value(pcm && pcm->rate ? std::floor(double(pcm->frames()) * 1000.0 / pcm->rate) : 0.0);
}

NATIVE(position) {
  SoundBinding* b = bindingOf(self);
  if (!b || !b->sound) return Value();
  return Value(std::floor(double(pl.mixer().elapsed(b->instance)) * 1000.0 / Mixer::kRate));
}

}  // namespace

void installSound(Player& pl) {
  Object* proto = pl.newObject(pl.objectProto());
  Object* ctor = pl.newFunction(soundCtor);
  pl.defineProp(ctor, "prototype", Value(proto), DontEnum | DontDelete);
  pl.defineProp(proto, "constructor", Value(ctor), DontEnum);
  pl.defineProp(pl.global(), "Sound", Value(ctor), DontEnum);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"attachSound", attachSound}, {"start", soundStart}, {"stop", soundStop},
           {"getVolume", getVolume}, {"setVolume", setVolume}, {"getPan", getPan}, {"setPan", setPan}})
    method(pl, proto, n, f);
  accessor(pl, proto, "duration", duration, nullptr);
  accessor(pl, proto, "position", position, nullptr);
}

}  // namespace moviectl
