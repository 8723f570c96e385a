// The region pass: the document parsed to its end, every start tag, element
// and attribute value written as one temporary record, then the records
// laid out in region files and registered in the data dictionary (or
// merged into the existing region file with -J).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "finder/dtdreport.h"
#include "finder/finder.h"
#include "finder/regions.h"
#include "msg/msg.h"
#include "parser_messages.h"
#include "sgml/dtd.h"
#include "sgml/sgml.h"

namespace {

// The run of this process (one pass per process), read by the per-document
// callback of the meta-document branch.
RegionRun* current_run = nullptr;

double parsed_kb() { return static_cast<double>(doc_buffer_file_offset()) / 1024.0; }

// A record that could not be written ends the run: a temporary file that
// cannot be made with front message 7, the other failures after their own
// report. The clean-up list removes the temporary files.
void record_failed(RegionRun* run, int status) {
  if (status == -1)
    front_fatal(kFrontCannotOpenFile, run->temp.failed_name.c_str(),
                std::strerror(run->temp.failed_errno));
  vqio_exit(1);
}

void record(RegionRun* run, int kind, const unsigned char* counted_name, int64_t start,
            int64_t end) {
  const int status =
      region_record_write(run, kind, reinterpret_cast<const char*>(counted_name + 1), start, end);
  if (status != 0) record_failed(run, status);
}

// Element records wait for the next start tag: one entity reference (or
// short reference) can hold an end tag and then a start tag, and the
// parser gives both elements the whole reference. The reference belongs to
// the element whose start tag it opens; an element closed before that
// start tag ends before it, so that the spans of siblings never overlap.
// Records of one region keep their order.
void held_write(RegionRun* run, int64_t next_start) {
  for (RegionRun::HeldElement& h : run->held) {
    const int64_t end = h.end >= next_start ? next_start - 1 : h.end;
    const int status = region_record_put(run, h.number, h.start, end);
    if (status != 0) record_failed(run, status);
  }
  run->held.clear();
}

// One kind-3 record per attribute of the list whose value was neither
// refused nor missing; the token entries after an attribute with a group
// are stepped over. A tag that gave no values (an implied start tag, "<>")
// comes with the element's declared list: its attributes are recorded at
// the offset where the tag's attribute list would have ended, (start,
// start) for an implied tag, the ">" of "<>".
void region_attributes(RegionRun* run, const EventTagRecord& tag, int32_t tag_end) {
  const AttributeList* list = tag.attributes;
  const bool given = tag.kind != TAG_EMPTY && tag.kind != TAG_IMPLIED;
  const int32_t n = list[0].count;
  for (int32_t i = 1; i <= n; ++i) {
    const AttributeList& a = list[i];
    if ((a.flags & (ATT_GIVEN_BAD | ATT_DEFAULT_BAD)) == 0 && a.name != nullptr) {
      record(run, REGION_ATTRIBUTE, a.name, given ? a.value_start : tag_end,
             given ? a.value_end : tag_end);
    }
    if (a.flags & ATT_GROUP) i += a.count;
  }
}

void region_event(RegionRun* run, int event, const EventTagRecord& tag) {
  if (event == PARSE_START_TAG) {
    const OpenElement* top = open_element_at(open_element_level());
    if (top == nullptr) return;
    const int32_t tag_end = top->start + top->start_length;
    if (!run->held.empty()) held_write(run, top->start);
    run->document_end = std::max<int64_t>(run->document_end, tag_end);
    if (tag.attributes != nullptr) region_attributes(run, tag, tag_end);
    record(run, REGION_START_TAG, tag.name, top->start, tag_end);
  } else if (event == PARSE_END_TAG) {
    // The entry of the element just closed is still in place one level up.
    const OpenElement* closed = open_element_at(open_element_level() + 1);
    if (closed == nullptr) return;
    // Named now: the nesting of elements of one name counts at the end tag.
    const int32_t number =
        region_record_name(run, REGION_ELEMENT, reinterpret_cast<const char*>(tag.name + 1));
    if (number < 0) record_failed(run, number);
    run->held.push_back({number, closed->start, closed->end});
    run->document_end = std::max<int64_t>(run->document_end, closed->end);
  }
}

// Pulls the events of the current document to its end. The element and
// attribute names the events give stay in place until then. Only tags make
// records: data and record ends are passed over inside the parser.
void region_document() {
  EventDataRecord data;
  EventTagRecord tag;
  int event;
  // A text read through a data dictionary is read from the start position,
  // a plain file from its byte 0.
  FrgacText* fragmented = nullptr;
  MfsReader* reader = nullptr;
  const bool through_dd = cur_fragment_handle(&fragmented) || cur_mfs_reader(&reader);
  const int64_t first = through_dd ? std::max<int32_t>(sgml_options().start_position, 0) : 0;
  current_run->document_end = -1;
  region_names_in_place(current_run, true);
  sgml_events_tags_only(true);
  while ((event = sgml_next_event_ext(&data, &tag)) != PARSE_END)
    region_event(current_run, event, tag);
  held_write(current_run, INT64_MAX);
  // The bytes this document was read over: from its start to the last
  // character read, or to the last tag when that lies further (an earlier
  // file of a document list, counted from its own start, may have been
  // longer).
  region_parsed_range(current_run, first,
                      std::max<int64_t>(doc_current_offset(), current_run->document_end));
  sgml_events_tags_only(false);
  region_names_in_place(current_run, false);
}

void add_to_cleanup(const std::string& name) { front_cleanup_add(name); }

// Set when the parse read less than its input: a file that opened could not
// be read to its end, or the document entity or the external DTD subset
// could not be opened. The regions found are then those of part of the
// document, and the run commits nothing. An external entity of the
// document that cannot be opened stays an SGML error like any other.
bool input_failed = false;

void watch_input(int32_t number, bool system, const char* p1) {
  if (!system) return;
  if (number == P31_ENTITY_TERMINATED || number == P94_COULD_NOT_REOPEN_FILE_TO_CONTINUE) {
    input_failed = true;
  } else if (number == P32_COULD_NOT_OPEN_FILE_FOR_ENTITY && p1 != nullptr &&
             (std::strcmp(p1, "*DTDENT") == 0 || std::strcmp(p1, "*SGMLDOC") == 0)) {
    input_failed = true;
  }
}


// A parse that did not read all of its input: nothing is written. 1.
int input_failed_report(const std::string& dd_file) {
  vq_report(2, GetMsgNumText(M220365_NOTHING_WAS_WRITTEN_TO_REGION_FILES), dd_file.c_str());
  return 1;
}

// The run's records laid out in region files and registered in the data
// dictionary in the order of the DTD's element levels.
int write_files(RegionRun* run, const std::string& dd_file, const std::string& base,
                int32_t version) {
  RegionWriteOptions options;
  options.dd_file = dd_file;
  options.base = base;
  options.version = version;
  options.verbose = run->verbose;
  options.merge = front_state().merge != 0;
  std::vector<const char*> names(kDtdElementLimit);
  std::vector<int32_t> depths(kDtdElementLimit);
  int count = 0;
  element_levels(kDtdElementLimit, &count, names.data(), depths.data());
  for (int i = 0; i < count; ++i)
    options.levels.emplace_back(names[static_cast<size_t>(i)], depths[static_cast<size_t>(i)]);
  return region_write_files(options, run);
}

}  // namespace

int region_pass(const std::string& dd_file, const std::string& base, int32_t version) {
  static RegionRun run;
  current_run = &run;
  run.verbose = front_state().verbose != 0;
  run.size_kb = parsed_kb;
  run.temp.on_create = add_to_cleanup;
  if (temp_set_open(&run.temp) != 0)
    front_fatal(kFrontCannotOpenFile, run.temp.failed_name.c_str(),
                std::strerror(run.temp.failed_errno));
  run.start_time = time(nullptr);
  input_failed = false;
  sgml_message_watch(watch_input);

  start_document();
  FrgacText* fragmented = nullptr;
  if (cur_fragment_handle(&fragmented)) run.fragmented = fragmented;
  if (region_meta_documents(region_document) == 0) region_document();

  sgml_message_watch(nullptr);
  if (temp_set_close(&run.temp) != 0) vqio_exit(1);
  if (run.verbose)
    vq_report(1, GetMsgNumText(M220003_TOTAL_BUILT_REGIONS_SIZE_K_AND),
              static_cast<int>(run.temp.records), parsed_kb(),
              static_cast<int>(time(nullptr) - run.start_time));

  const int status = input_failed ? input_failed_report(dd_file)
                                  : write_files(&run, dd_file, base, version);
  const std::vector<std::string> made = run.temp.names;
  temp_set_remove(&run.temp);
  for (const std::string& name : made) front_cleanup_drop(name);
  return status;
}
