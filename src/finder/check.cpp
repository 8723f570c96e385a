// Check mode: the document parsed to its end for the parser's messages;
// with -v the size read and the time taken.
#include <ctime>

#include "finder/finder.h"
#include "sgml/sgml.h"

void check_mode() {
  time_t start = time(nullptr);
  EventDataRecord data;
  EventTagRecord tag;
  // Nothing here looks at data or record ends: the parser passes over them
  // itself instead of handing each out.
  sgml_events_tags_only(true);
  while (sgml_next_event(&data, &tag) != PARSE_END) {
  }
  sgml_events_tags_only(false);
  if (front_state().verbose) {
    vq_report(1, GetMsgNumText(M220002_CHECKING_TOTAL_SIZE_K_AND_TIME),
              static_cast<double>(doc_buffer_file_offset()) / 1024.0,
              static_cast<int>(time(nullptr) - start));
  }
}
