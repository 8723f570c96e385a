// Command line of pellion and the name of its region file.
#include <cctype>
#include <cstring>

#include "tagregion/tagregion.h"

namespace {

// The size check comes first, so a suffix longer than the string gives false instead of reaching
// compare.
bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A relative name is appended to what stands, an absolute one replaces it.
void place(std::string& name, const std::string& path) {
  // For example, with name "/w/", a relative "a/b.dd" makes "/w/a/b.dd", while an absolute
  // "/x/b.dd" drops the "/w/" prefix entirely.
  if (path_is_relative(path.c_str()))
    name += path;
  else
    name = path;
}

}  // namespace

ErrorHandler msg_get_callback() { return current_error_handler(); }

void region_write_failed(const char* file, int error) {
  // The fixed text stays as it is; what it lacks follows on the same line.
  const std::string format = std::string(GetMsgNumText(M80021_OUT_OF_DISK_SPACE)) + " " +
                             GetMsgText(M80040_WRITING_FAILED);
  // An error of zero or below has no strerror text, so a message saying the system gave none
  // stands in its place.
  vq_report(14, format.c_str(), file,
            error > 0 ? std::strerror(error) : GetMsgText(M80041_SYSTEM_GAVE_NO_ERROR));
  vqio_exit(1);  // only when the installed handler returned
}

const char* region_stream_name(const VqStream* stream, const char* otherwise) {
  return stream != nullptr && stream->name != nullptr ? stream->name : otherwise;
}

int path_is_relative(const char* path) {
  // A name is absolute if it starts with a slash or backslash, or with a drive letter, a colon and
  // a slash, as in "C:\x". "C:x" still counts as relative.
  if (path[0] == '/' || path[0] == '\\') return 0;
  if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '/' || path[2] == '\\'))
    return 0;
  return 1;
}

void region_usage(const char* program) {
  msg_report(9, M80011_USAGE_V_F_R_MERGE_O_OUTPUT, program);
  vqio_exit(1);  // only when the installed handler returned
}

int region_options_parse(int argc, char** argv, RegionRunOptions* o) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The value is taken only when another argument follows, and i is advanced past it so it is
    // not read as an option. At the end of argv the has flag stays false, yet -meta and
    // -displayfmt still turn their mode on.
    auto value = [&](bool* has, std::string* into) {
      if (i + 1 < argc) {
        *has = true;
        *into = argv[++i];
      }
    };
    if (std::strcmp(a, "-d") == 0) continue;
    if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "-v1") == 0) {
      o->verbose = true;
    } else if (std::strcmp(a, "-v2") == 0) {
      o->verbose = o->trace = true;
    } else if (std::strcmp(a, "-f") == 0) {
      o->prefix_cwd = true;
    } else if (std::strcmp(a, "-o") == 0) {
      value(&o->has_output, &o->output_name);
    } else if (std::strcmp(a, "-sw") == 0) {
      value(&o->has_tagpos, &o->tagpos_file);
    } else if (std::strcmp(a, "-D") == 0) {
      value(&o->has_dd, &o->dd_name);
    } else if (std::strcmp(a, "-t") == 0) {
      value(&o->has_tagnames, &o->tagname_file);
    } else if (std::strcmp(a, "-meta") == 0) {
      o->meta = true;
      value(&o->has_meta_file, &o->meta_file);
    } else if (std::strcmp(a, "-displayfmt") == 0) {
      o->display_fmt = true;
      value(&o->has_display_name, &o->display_name);
    } else if (positional == 0) {
      ++positional;
      if (!o->has_dd) {
        o->has_dd = true;
        o->dd_name = a;
      }
    } else if (positional == 1) {
      ++positional;
      if (!o->has_tagnames) {
        o->has_tagnames = true;
        o->tagname_file = a;
      }
    } else {
      // A third bare argument is a usage error.
      return 1;
    }
  }
  return o->has_dd && o->has_tagnames ? 0 : 1;
}

std::string region_file_name(const RegionRunOptions& o, const std::string& cwd) {
  std::string name;
  // With cwd "/w" and dd name "a/b.dd" this gives "/w/a/b.rgn". An output name "out" gives
  // "/w/out.rgn".
  if (o.prefix_cwd) name = cwd + "/";
  if (o.has_output) {
    place(name, o.output_name);
    if (!ends_with(name, ".rgn")) name += ".rgn";
  } else {
    place(name, o.dd_name);
    if (ends_with(name, ".dd"))
      name.replace(name.size() - 3, 3, ".rgn");
    else
      name += ".rgn";
  }
  return name;
}
