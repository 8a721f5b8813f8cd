// The per-stream state of an input stream that its header does not show: what it has handed to
// owners (std::shared_ptr and std::unique_ptr, through pstream_std.h) and how it treats a class
// name that is not registered. Internal (not installed); ipstream holds one through `lookup_`.
#ifndef TORVA_SRC_STREAMS_LOOKUP_H
#define TORVA_SRC_STREAMS_LOOKUP_H

#include <torva/pstream.h>

#include <memory>
#include <unordered_map>

namespace torva::detail {

struct InputLookup {
  // Who owns an object this stream has read into a smart pointer. A shared owner is kept here
  // until the stream is destroyed or repositioned, so that every later back-reference to the
  // object shares it (and the object outlives each such reference); a unique owner is only
  // marked, so that a second owner of either kind is refused.
  struct Owner {
    std::shared_ptr<TStreamableBase> shared;  // empty for an object held by a unique_ptr
    bool unique = false;
  };
  std::unordered_map<const TStreamableBase*, Owner> owners;

  // false (the default): a record of a class that is not registered throws xmsg, as it always
  // has; true: it fails the stream (failbit).
  bool failOnUnregistered = false;

  // Forgets the owners, when the object table is emptied: objects are numbered afresh.
  void ForgetObjects() { owners.clear(); }
};

}  // namespace torva::detail

#endif  // TORVA_SRC_STREAMS_LOOKUP_H
