// Loads that scripts start: movies into clips and levels, variables into clips, text for
// LoadVars and XML objects, and addresses handed to the host. Every file is read through the
// host's one file callback; a load asked for during a frame completes at the start of the next.
#include <cstdlib>

#include "moviectl/core/title_paths.h"
#include "moviectl/format/url_encoding.h"
#include "moviectl/timeline/drawing.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

namespace {

// Loads waiting at once: a movie that asks for loads in a loop drops the excess.
constexpr size_t kMaxPendingLoads = 256;

bool levelTarget(const std::string& target, int& level) {
  for (const char* prefix : {"_level", "_flash"}) {
    if (target.compare(0, 6, prefix) != 0 || target.size() == 6) continue;
    char* end = nullptr;
    long n = std::strtol(target.c_str() + 6, &end, 10);
    if (*end || n < 0 || n > 1000000) return false;
    level = static_cast<int>(n);
    return true;
  }
  return false;
}

std::string withoutByteOrderMark(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

}  // namespace

void Player::queueLoad(PendingLoad load) {
  if (loads_.size() >= kMaxPendingLoads) return;
  load.dueTick = ticks_ + 1;
  loads_.push_back(std::move(load));
}

void Player::getUrl(const std::string& url, const std::string& target, uint8_t flags, DisplayObject* base) {
  const bool variables = flags & 0x40, intoClip = flags & 0x80;
  int level = 0;
  const bool isLevel = levelTarget(target, level);
  PendingLoad load;
  load.url = url;
  load.level = level;
  if (variables) {
    load.kind = LoadKind::VariablesIntoClip;
    load.clip = isLevel ? root(level) : resolveTargetPath(base, target);
    if (load.clip) queueLoad(load);
    return;
  }
  if (isLevel) {
    // A new movie in level 0 replaces the whole title: that is the host's to do.
    if (level == 0 && onLoadMovie) {
      onLoadMovie(level, url);
      return;
    }
    load.kind = LoadKind::MovieIntoLevel;
    queueLoad(load);
    return;
  }
  DisplayObject* clip = target.empty() ? nullptr : resolveTargetPath(base, target);
  if (clip && (intoClip || clip->isClip())) {
    load.kind = LoadKind::MovieIntoClip;
    load.clip = clip;
    queueLoad(load);
    return;
  }
  // Only addresses the system opens safely leave the player: never a local file, which the
  // shell would run.
  if (!intoClip && onOpenUrl && isWebOrMailAddress(url)) onOpenUrl(url, target);
}

void Player::runDueLoads() {
  std::vector<PendingLoad> due;
  for (size_t i = 0; i < loads_.size();) {
    if (loads_[i].dueTick <= ticks_) {
      due.push_back(std::move(loads_[i]));
      loads_.erase(loads_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  for (const PendingLoad& l : due) completeLoad(l);
}

void Player::completeLoad(const PendingLoad& load) {
  if (load.clip && (load.clip->removed || !load.clip->isClip())) return;
  std::string bytes;
  const bool found = !load.url.empty() && readFile && readFile(load.url, bytes);
  switch (load.kind) {
    case LoadKind::MovieIntoClip:
    case LoadKind::MovieIntoLevel:
      completeMovieLoad(load, bytes, found);
      break;
    case LoadKind::VariablesIntoClip:
      if (found) enter([&] { setEncodedVariables(clipObject(load.clip), withoutByteOrderMark(bytes)); });
      break;
    case LoadKind::Data:
      enter([&] {
        Args args;
        args.push_back(found ? Value(withoutByteOrderMark(bytes)) : Value());
        Value self(load.receiver);
        call(getMember(self, "onData"), self, args);
      });
      break;
  }
}

void Player::completeMovieLoad(const PendingLoad& load, const std::string& bytes, bool found) {
  DisplayObject* clip = load.clip;
  auto tell = [&](const char* event, std::vector<Value> extra) {
    if (!load.loader) return;
    Args args;
    args.push_back(clip ? Value(clipObject(clip)) : Value());
    for (auto& v : extra) args.push_back(v);
    enter([&] {
      Value loader(load.loader);
      std::vector<Value> receivers{loader};
      Value listeners = getMember(loader, "_listeners");
      if (listeners.isObject())
        for (auto& l : listeners.o->elems) receivers.push_back(l);
      for (auto& r : receivers) {
        Value f = getMember(r, event);
        if (f.isObject() && f.o->isCallable()) {
          Args copy = args;
          call(f, r, copy);
        }
      }
    });
  };
  if (load.url.empty() && clip) {
    unloadClipContent(clip);
    return;
  }
  LoadError err;
  std::shared_ptr<const MovieDef> movie =
      found ? loadSwf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), err) : nullptr;
  if (!movie) {
    tell("onLoadError", {Value("URLNotFound")});
    return;
  }
  const double size = static_cast<double>(bytes.size());
  tell("onLoadStart", {});
  tell("onLoadProgress", {Value(size), Value(size)});
  tell("onLoadComplete", {});
  if (load.kind == LoadKind::MovieIntoLevel) {
    loadMovie(load.level, movie);
    if (DisplayObject* r = root(load.level)) r->url = load.url;
    clip = root(load.level);
  } else {
    loadMovieIntoClip(clip, movie, load.url);
  }
  runQueue();  // the first frame's actions run before the loader says the clip is ready
  tell("onLoadInit", {});
}

void Player::unloadClipContent(DisplayObject* clip) {
  static const Timeline empty;
  std::vector<DisplayObject*> kids;
  for (auto& kv : clip->children) kids.push_back(kv.second);
  clip->children.clear();
  for (DisplayObject* k : kids) unloadTree(k);
  clip->drawing.reset();
  clip->timeline = &empty;
  clip->currentFrame = 1;
}

// The clip keeps its place, name and transform; its variables and handlers go with the
// content it had, as players do (MovieClipLoader's onLoadInit is where a title sets new ones).
void Player::loadMovieIntoClip(DisplayObject* clip, std::shared_ptr<const MovieDef> movie, const std::string& url) {
  unloadClipContent(clip);
  clip->movie = movie;
  clip->timeline = &movie->root;
  clip->character = nullptr;
  clip->characterId = 0;
  clip->clipActions.clear();
  clip->currentFrame = 0;
  clip->playing = true;
  clip->url = url;
  if (clip->object) clip->object->props.clear();
  enter([&] { runFrameTags(clip, 1, true); });
}

void Player::setEncodedVariables(Object* o, const std::string& text) {
  for (auto& [name, value] : parseUrlEncoded(text)) setMember(Value(o), name, Value(value));
}

}  // namespace moviectl
