// SPDX-License-Identifier: MIT
// safe_ofpstream: an output file stream over the platform layer's atomic replacement. The file
// buffer is attached to the replacement's temporary (the replacement owns the descriptor), so the
// stream writes exactly as ofpstream does, and close() decides whether the temporary becomes the
// file.
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include "platform/replace.h"

namespace torva {

struct safe_ofpstream::Save {
  platform::FileReplacement replacement;
};

safe_ofpstream::safe_ofpstream() = default;

safe_ofpstream::safe_ofpstream(const char* name, int prot) { open(name, prot); }

safe_ofpstream::safe_ofpstream(const std::filesystem::path& name, int prot) { open(name, prot); }

safe_ofpstream::~safe_ofpstream() { abort(); }

void safe_ofpstream::open(const char* name, int prot) {
  if (fileBuffer.is_open() || save_ != nullptr) {
    setstate(failbit);
    return;
  }
  auto save = std::make_unique<Save>();
  if (name == nullptr || *name == '\0' ||
      !save->replacement.Begin(name, static_cast<mode_t>(prot) & 07777)) {
    setstate(badbit);
    return;
  }
  // Clears the state and writes the header, as an ofpstream open does.
  ofpstream::attach(save->replacement.descriptor());
  if (!fileBuffer.is_open()) return;  // badbit is set; the replacement aborts as it goes
  save_ = std::move(save);
}

// The native path as given (TFileName's rule); one with no native form gives "", refused.
void safe_ofpstream::open(const std::filesystem::path& name, int prot) {
  open(TFileName(name).ToPath().c_str(), prot);
}

void safe_ofpstream::close() {
  if (save_ == nullptr) {
    fpbase::close();
    return;
  }
  // Lets go of the temporary's descriptor after the last flush; the replacement closes it.
  const bool flushed = fileBuffer.close() != nullptr;
  const bool committed = flushed && good() && save_->replacement.Commit();
  save_.reset();  // aborts what was not committed
  if (!committed) state = static_cast<std::uint8_t>(state | failbit);
}

void safe_ofpstream::abort() {
  if (save_ == nullptr) return;
  // Buffered bytes go to the temporary, which the replacement then removes.
  fileBuffer.close();
  save_.reset();
}

}  // namespace torva
