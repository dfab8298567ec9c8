#pragma once
// The list of input colour streams that the Input tool group offers, and the
// fixed Cineon print-log stream of the print stage.

#include <cstddef>
#include <string_view>
#include <vector>

#include "velmarin/processor/stream_space.h"

namespace velmarin::processor {

// A list of stream records with a default record. Read-only once filled, so
// any number of threads may read it without a lock.
class StreamInput {
 public:
  // Index of no record: what the finders return when nothing matches, and an
  // index that `get` answers with the default record.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  StreamInput() = default;
  StreamInput(const StreamInput&) = default;
  StreamInput& operator=(const StreamInput&) = default;

  // The record at `index`; the default record when `index` is npos or not
  // below size().
  virtual const StreamSpace& get(std::size_t index) const;
  // Index of the first record with this id / name, else npos.
  virtual std::size_t find_by_id(std::string_view id) const;
  virtual std::size_t find_by_name(std::string_view name) const;
  virtual ~StreamInput() = default;

  // Records in the list; the default record counts only when it was added.
  std::size_t size() const { return spaces_.size(); }
  // Appends a copy unless a record with the same id is listed; true when appended.
  bool add(const StreamSpace& space);

  const StreamSpace& default_space() const { return default_space_; }

  static StreamSpace make_default_space() { return velmarin::make_default_space(); }

 protected:
  StreamSpace default_space_ = make_default_space();
  std::vector<StreamSpace> spaces_;
};

namespace video {

// The process-wide settings that choose the list (set by the factory when the
// host loads the plug-in, before any list is made).
struct StreamListSettings {
  // 3: ACEScct alone; 2: ACES linear alone; anything else: the full list.
  int host_type = 0;
  // Offer the streams of the built-in table pairs.
  bool extra_streams_enabled = false;
  // Offer the camera stream.
  bool camera_stream_enabled = true;
};

// The input streams of the plug-in, in the order shown to the user.
class StreamInputPlugin : public StreamInput {
 public:
  // The list for the process-wide settings the factory set at load.
  StreamInputPlugin();
  explicit StreamInputPlugin(const StreamListSettings& settings);
};

// The process-wide settings as they stand now.
StreamListSettings current_stream_list_settings();

}  // namespace video

// "cineon_print_log": Cineon Film Log with both of its tables, applied after the
// print stage. Made once, on first use.
const StreamSpace& cineon_print_log_space();

}  // namespace velmarin::processor
