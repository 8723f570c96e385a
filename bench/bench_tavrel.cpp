// tavrel's region mode end to end beside pellion on the same document, as
// a user runs them: each command in its own child process, three
// alternating rounds, the median time and the largest peak resident size.
// The document is generated (a DTD of six elements, sections of paragraphs
// with inline elements) at 30 MB and at 60 MB; pellion's tag name file
// names every element. Figures: tavrel's time against pellion's (at most 4
// times), tavrel's speed (at least 40 MB/s), and its peak at 60 MB against
// 30 MB (within 5 MB). Then a -J run adding a small document to a region
// file of about 200 MB, written by the benchmark, against one copy of that
// file written through to the disk that then removes the file it replaces,
// as -J must (at most 3 times; three alternating rounds; the ratio to a
// copy in the page cache printed beside it). Then
// normalize and line-format output of the
// 30 MB and 60 MB documents against check mode (at most 1.5 times at 30
// MB, peaks within 2 MB), filter mode over the same text cut into about
// 10,000 documents (at least half of check mode's speed, the same peak
// for twice the documents), and a document of 100 SUBDOC references
// against 100 check runs of the subdocument from a shell loop (at most 1.5
// times). Then test mode writing random documents of a
// non-recursive DTD of about 110 MB and 450 MB (a parameter file with a
// fixed seed and many sections): at least 100 MB/s, and the same peak
// within 2 MB for both sizes. Then check mode on LinuxDoc documents of
// about 30 MB and 60 MB beside wc -w, five alternating rounds: at least
// 60 MB/s at 30 MB, the peak at 60 MB within 5 MB of the peak at 30 MB;
// in the same rounds region mode on them beside pellion naming every
// element the document tags: at most 4 times pellion's time and at least
// 40 MB/s at 30 MB, its peak at 60 MB within 5 MB of its peak at 30 MB.
// With BENCH_TAVREL_BASELINE naming another tavrel build (an older one,
// to judge speed work against), that build's check and region mode run on
// the same LinuxDoc documents in the same rounds (first in every other
// round): both speeds are printed with today's over the baseline's (goal:
// at least 1.3 times), and whether the region files and check messages of
// the two are the same; without it, today's speeds are printed and the
// line says that no baseline was given. The goal does not change the exit
// status; a failed baseline run does.
// Last, the six DTD reports beside check mode of the same document in
// processor time: on the DocBook 4.1 DTD with a short valid instance each
// report at most 1.2 times check, on a generated DTD of 2000 elements whose
// models name 40 others each the level and style reports at most 1.5
// times. The fixtures are read from BENCH_SGML_FIXTURES, else from
// tests/fixtures/sgml of the source tree three folders above this program.
//
//   bench_tavrel [TAVREL [PELLION]]
//
// The first line names the CPU model, its cores and the cores this
// process may use.
//
// Both default to the programs next to this program's folder. The
// environment variable BENCH_TAVREL_PARTS may name the parts to run: any of
// "region", "merge", "writing", "subdoc", "test", "check",
// "reports" (the documents
// the writing part reads are made in any case). Exit status 1
// when a figure is out of bounds or a run fails.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Measure;
using bench::median;
using bench::run;

const char* const kProlog =
    "<!DOCTYPE doc [\n<!ELEMENT doc - - ANY>\n<!ELEMENT sec - - ANY>\n"
    "<!ELEMENT title - - ANY>\n<!ELEMENT p - - ANY>\n<!ELEMENT em - - ANY>\n"
    "<!ELEMENT note - - ANY>\n]>\n";

const char* const kNames[] = {"doc", "sec", "title", "p", "em", "note"};

// One section of the generated documents.
const char* const kSection =
    "<sec><title>Regions of the quarter</title>\n"
    "<p>Sales grew in every <em>region</em> but one, and the text goes on for a "
    "while so that paragraphs have some length.</p>\n"
    "<p>North and south <note>see the table</note> were level; the west fell.</p>\n"
    "<sec><title>Inland</title><p>Up by a fifth.</p></sec>\n</sec>\n";

// A document of at least mb megabytes: sections of paragraphs.
std::string document(int mb) {
  const std::string block = kSection;
  std::string doc = kProlog;
  doc += "<doc>\n";
  const size_t size = static_cast<size_t>(mb) << 20;
  doc.reserve(size + block.size() + 16);
  while (doc.size() < size) doc += block;
  doc += "</doc>\n";
  return doc;
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string plain_dd(const std::string& text) {
  return "<DB>\n <Text>\n  <Name>bench</Name>\n  <Files>\n   <File>\n    <SysName>" + text +
         "</SysName>\n   </File>\n  </Files>\n </Text>\n</DB>\n";
}

void word(std::string& out, uint32_t w) { out.append(reinterpret_cast<const char*>(&w), 4); }

// A region file of about mb megabytes holding the regions a small document
// of the DTD gives, each with ascending pairs, and its data dictionary.
void big_region_file(const std::string& dir, int mb) {
  const char* const regions[] = {"DOC-T", "DOC", "SEC-T", "SEC", "SEC1", "TITLE-T", "TITLE",
                                 "P-T",   "P",   "EM-T",  "EM",  "NOTE-T", "NOTE"};
  const int n = sizeof regions / sizeof regions[0];
  const uint32_t pairs = static_cast<uint32_t>((static_cast<uint64_t>(mb) << 20) / 8 / n);
  std::string header;
  for (uint32_t w : {1u, 0x01020304u, 1u, 0u, 0u, 50300u, 0u, 0x0A0D0A00u}) word(header, w);
  header.resize(512, '\0');
  std::ofstream out(dir + "/big0.rgn", std::ios::binary);
  out << header;
  std::string dd = "<DB>\n <Regions>\n";
  std::string block;
  for (int r = 0; r < n; ++r) {
    block.clear();
    for (uint32_t i = 0; i < pairs; ++i) {
      word(block, 1000 + 40 * i);
      word(block, 1000 + 40 * i + 20);
    }
    out << block;
    dd += "  <Region>\n   <Name>" + std::string(regions[r]) + "</Name>\n   <File>\n    <SysName>big0.rgn</SysName>\n    <Offset>" +
          std::to_string(static_cast<uint64_t>(r) * pairs * 8) + "</Offset>\n   </File>\n   <Count>" +
          std::to_string(2 * pairs) + "</Count>\n   <Type>pairs</Type>\n  </Region>\n";
  }
  write(dir + "/big.dd", dd + " </Regions>\n</DB>\n");
}

// One copy of a file with large buffers: the yardstick of the merge. With
// safe, the copy is also written to the disk (fsync) and then removed, as
// the file a rewritten one replaces is.
double copy_seconds(const std::string& from, const std::string& to, bool safe = false) {
  auto start = std::chrono::steady_clock::now();
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buf(1 << 20);
  size_t got;
  while (in && out && (got = std::fread(buf.data(), 1, buf.size(), in)) > 0)
    std::fwrite(buf.data(), 1, got, out);
  if (out && safe && std::fflush(out) == 0) fsync(fileno(out));
  if (out) std::fclose(out);
  if (in) std::fclose(in);
  if (safe) std::remove(to.c_str());
  return bench::seconds_since(start);
}

std::string absolute(std::string path) {
  if (!path.empty() && path[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) path = std::string(cwd.data()) + "/" + path;
  }
  return path;
}

// Test mode: a random document of about 110 MB, then one of about 450 MB
// (four times the sections, from the same seed). False when a figure is out
// of bounds or a run fails.
bool test_mode_bench(const std::string& dir, const std::string& tavrel) {
  write(dir + "/gen.sgm",
        "<!DOCTYPE doc [\n<!ELEMENT doc - - (sec+)>\n<!ELEMENT sec - - (title, (p | list)+)>\n"
        "<!ELEMENT title - - (#PCDATA)>\n<!ELEMENT p - - (#PCDATA | em)*>\n"
        "<!ELEMENT em - - (#PCDATA)>\n<!ELEMENT list - - (item+)>\n"
        "<!ELEMENT item - - (#PCDATA)>\n<!ATTLIST sec id ID #IMPLIED n NUMBER #IMPLIED>\n]>\n");
  bool ok = true;
  long peak[2] = {0, 0};
  const int sections[2] = {500000, 2000000};
  for (int k = 0; k < 2; ++k) {
    write(dir + "/gen.mad", "<Seed>7</Seed>\n<Regions>\n<DataRange>40</DataRange>"
                            "<DataCharRange>8</DataCharRange><GrpRep>6</GrpRep>\n"
                            "<Region><Name>SEC</Name><Rep>" + std::to_string(sections[k]) +
                            "</Rep></Region>\n</Regions>\n");
    std::vector<Measure> t;
    for (int round = 0; round < 3; ++round)
      t.push_back(run(dir, {tavrel, "-m", "test", "-D", "gen.mad", "gen.sgm"}, "gen.out", "gen.msg"));
    const Measure tm = median(t);
    std::ifstream written(dir + "/gen.out", std::ios::binary | std::ios::ate);
    const double mb = static_cast<double>(written.tellg()) / (1 << 20);
    std::remove((dir + "/gen.out").c_str());
    peak[k] = tm.peak_kb;
    const double speed = mb / tm.seconds;
    std::printf("tavrel test mode, %.0f MB written: %.2f s (%.1f MB/s, at least 100), peak %ld KB, "
                "status %d\n", mb, tm.seconds, speed, tm.peak_kb, tm.status);
    if (tm.status != 0 || speed < 100 || mb < (k == 0 ? 100 : 350)) ok = false;
  }
  std::printf("test mode peak at 450 MB less peak at 110 MB: %ld KB (at most 2048)\n",
              peak[1] - peak[0]);
  return ok && peak[1] - peak[0] <= 2048 && peak[0] - peak[1] <= 2048;
}

// Whether two files hold the same bytes. Read in small pieces: memory this
// process keeps would count in the peaks of the children it starts later.
bool same_bytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> x(1 << 16), y(1 << 16);
  while (same) {
    const size_t n = std::fread(x.data(), 1, x.size(), fa);
    same = std::fread(y.data(), 1, y.size(), fb) == n && std::equal(x.begin(), x.begin() + n, y.begin());
    if (n == 0) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

// Today's check and region mode speeds on a LinuxDoc document of mb
// megabytes (the medians tm and rm) against those of the baseline build
// (its runs bt and br, none when no baseline was given), with the goal of
// at least 1.3 times the baseline's speed, and whether the two builds
// wrote the same region file (lt0.rgn, lb0.rgn) and the same check
// messages. False when a baseline run failed.
bool baseline_figures(const std::string& dir, double mb, const Measure& tm, const Measure& rm,
                      const std::vector<Measure>& bt, const std::vector<Measure>& br) {
  if (bt.empty()) {
    std::printf("tavrel check mode %.1f MB/s, region mode %.1f MB/s on %.1f MB LinuxDoc; no baseline "
                "given (BENCH_TAVREL_BASELINE), the goal of at least 1.3 times its speed not judged\n",
                mb / tm.seconds, mb / rm.seconds, mb);
    return true;
  }
  const struct {
    const char* mode;
    Measure today, base;
  } modes[2] = {{"check", tm, median(bt)}, {"region", rm, median(br)}};
  bool ok = true;
  for (const auto& m : modes) {
    if (m.base.status != 0) {
      std::printf("tavrel %s mode, %.1f MB LinuxDoc: %.1f MB/s; the baseline failed, status %d\n", m.mode,
                  mb, mb / m.today.seconds, m.base.status);
      ok = false;
      continue;
    }
    const double ratio = m.base.seconds / m.today.seconds;
    std::printf("tavrel %s mode, %.1f MB LinuxDoc: %.1f MB/s, baseline %.1f MB/s (%.2f s, peak %ld KB, "
                "status %d): %.2f times the baseline's speed (goal at least 1.3): %s\n",
                m.mode, mb, mb / m.today.seconds, mb / m.base.seconds, m.base.seconds, m.base.peak_kb,
                m.base.status, ratio, ratio >= 1.3 ? "met" : "not met");
  }
  const bool same = same_bytes(dir + "/lt0.rgn", dir + "/lb0.rgn") &&
                    same_bytes(dir + "/check.msg", dir + "/base_check.msg");
  std::printf("region file and check messages %s the baseline's\n", same ? "the same as" : "differ from");
  return ok;
}

// Check mode on LinuxDoc documents of about 30 MB and 60 MB made from the
// linuxdoc-tools example of the fixtures (its sections repeated, ids made
// unique per copy, the raising declaration in front), with the DTD and its
// isoent file beside them and an entity map that resolves the ISO entity
// sets isoent names to those of sgml-data. Five runs of each, alternating
// with LC_ALL=C wc -w on the same document, and with region mode on it
// beside pellion (its tag name file naming every element the document
// tags). Aims: status 0 and no message, check mode at least 60 MB/s at
// 30 MB; region mode at most 4 times pellion's time and at least 40 MB/s at
// 30 MB; for both modes the peak at 60 MB within 5 MB of the peak at 30 MB.
// False when a figure is out of bounds or a run fails.
bool check_mode_bench(const std::string& dir, const std::string& tavrel, const std::string& pellion,
                      const std::string& fixtures, const std::string& baseline) {
  const std::string example = bench::read_all(fixtures + "/linuxdoc/example.sgml");
  const std::string dtd = bench::read_all(fixtures + "/linuxdoc/linuxdoc96.dtd");
  const std::string isoent = bench::read_all(fixtures + "/linuxdoc/isoent");
  const std::string declaration = bench::read_all(fixtures + "/raising.dcl");
  if (example.empty() || dtd.empty() || isoent.empty() || declaration.empty()) {
    std::printf("check mode: fixtures not found under %s\n", fixtures.c_str());
    return false;
  }
  write(dir + "/linuxdoc.dtd", dtd);
  write(dir + "/isoent", isoent);
  // isoent: <!ENTITY % NAME PUBLIC "IDENTIFIER"> for each set.
  const std::string sets = "/usr/share/sgml/entities/sgml-iso-entities-8879.1986/";
  std::string map;
  for (size_t at = isoent.find("<!ENTITY % "); at != std::string::npos;
       at = isoent.find("<!ENTITY % ", at + 1)) {
    const size_t name = at + 11;
    const size_t blank = isoent.find_first_of(" \t\n", name);
    const size_t open = isoent.find('"', name);
    const size_t close = open == std::string::npos ? open : isoent.find('"', open + 1);
    if (blank == std::string::npos || close == std::string::npos) break;
    const std::string file = isoent.substr(name, blank - name) + ".ent";
    if (symlink((sets + file).c_str(), (dir + "/" + file).c_str()) != 0) return false;
    map += file + " \"" + isoent.substr(open + 1, close - open - 1) + "\"\n";
  }
  write(dir + "/sgmlentity.map", map);
  unsetenv("SGML_PATH");
  unsetenv("TAVREL_PATH");

  // Every element name the example tags, as it writes them.
  std::vector<std::string> names;
  for (size_t at = example.find('<'); at != std::string::npos; at = example.find('<', at + 1)) {
    size_t end = at + 1;
    while (end < example.size() && (std::isalnum(static_cast<unsigned char>(example[end])) ||
                                    example[end] == '.' || example[end] == '-'))
      ++end;
    if (end == at + 1 || !std::isalpha(static_cast<unsigned char>(example[at + 1]))) continue;
    const std::string name = example.substr(at + 1, end - at - 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string tags = "<docs>\n <region>";
  for (const std::string& n : names) tags += "<element>" + n + "</element>";
  write(dir + "/ltags.txt", tags + "</region>\n</docs>\n");

  bool ok = true;
  long peak[2] = {0, 0}, region_peak[2] = {0, 0};
  const size_t sizes[2] = {30, 60};
  for (int k = 0; k < 2; ++k) {
    const std::string doc = "linuxdoc" + std::to_string(sizes[k]) + ".sgml";
    if (!bench::linuxdoc_document(dir + "/" + doc, sizes[k], declaration, example)) return false;
    std::ifstream size_of(dir + "/" + doc, std::ios::binary | std::ios::ate);
    const double mb = static_cast<double>(size_of.tellg()) / (1 << 20);
    write(dir + "/lp.dd", plain_dd(doc));
    sync();
    const auto check = [&](const std::string& program, const char* messages) {
      return run(dir, {program, "-m", "check", doc}, "check.out", messages);
    };
    // A fresh collection each round: an empty data dictionary and no
    // region file left by the round before.
    const auto region = [&](const std::string& program, const std::string& name) {
      write(dir + "/" + name + ".dd", "<DB>\n</DB>\n");
      std::remove((dir + "/" + name + "0.rgn").c_str());
      return run(dir, {program, "-D", name, doc}, "region.out", "region.msg");
    };
    std::vector<Measure> t, w, r, p, bt, br;
    for (int round = 0; round < 5; ++round) {
      // The baseline runs first in every other round, so that neither
      // build always finds the caches as the other left them.
      const bool base = !baseline.empty(), base_first = base && round % 2 == 1;
      if (base_first) bt.push_back(check(baseline, "base_check.msg"));
      t.push_back(check(tavrel, "check.msg"));
      if (base && !base_first) bt.push_back(check(baseline, "base_check.msg"));
      w.push_back(run(dir, {"env", "LC_ALL=C", "wc", "-w", doc}, "wc.out", "wc.msg"));
      if (base_first) br.push_back(region(baseline, "lb"));
      r.push_back(region(tavrel, "lt"));
      if (base && !base_first) br.push_back(region(baseline, "lb"));
      write(dir + "/lp.dd", plain_dd(doc));
      std::remove((dir + "/lp.rgn").c_str());
      p.push_back(run(dir, {pellion, "lp.dd", "ltags.txt"}, "pellion.out", "pellion.msg"));
    }
    const Measure rm = median(r), pm = median(p);
    region_peak[k] = rm.peak_kb;
    std::printf("tavrel region mode, %.1f MB LinuxDoc: %.2f s (%.1f MB/s%s), peak %ld KB, status %d; "
                "pellion (%zu names) %.2f s, status %d: %.2f times pellion%s\n",
                mb, rm.seconds, mb / rm.seconds, k == 0 ? ", at least 40" : "", rm.peak_kb,
                rm.status, names.size(), pm.seconds, pm.status, rm.seconds / pm.seconds,
                k == 0 ? " (at most 4)" : "");
    if (rm.status != 0 || pm.status != 0) ok = false;
    if (k == 0 && (mb / rm.seconds < 40 || rm.seconds > 4 * pm.seconds)) ok = false;
    const Measure tm = median(t), wm = median(w);
    std::ifstream messages(dir + "/check.msg", std::ios::binary | std::ios::ate);
    const bool quiet = messages.tellg() == 0;
    peak[k] = tm.peak_kb;
    const double speed = mb / tm.seconds;
    std::printf("tavrel check mode, %.1f MB LinuxDoc: %.2f s (%.1f MB/s%s), peak %ld KB, status %d%s; "
                "wc -w %.2f s (%.1f MB/s), peak %ld KB\n",
                mb, tm.seconds, speed, k == 0 ? ", at least 60" : "", tm.peak_kb, tm.status,
                quiet ? "" : ", messages", wm.seconds, mb / wm.seconds, wm.peak_kb);
    if (tm.status != 0 || !quiet || (k == 0 && speed < 60)) ok = false;
    if (!baseline_figures(dir, mb, tm, rm, bt, br)) ok = false;
    std::remove((dir + "/" + doc).c_str());
  }
  std::printf("check mode peak at 60 MB less peak at 30 MB: %ld KB (at most 5120)\n",
              peak[1] - peak[0]);
  std::printf("region mode peak at 60 MB less peak at 30 MB: %ld KB (at most 5120)\n",
              region_peak[1] - region_peak[0]);
  for (const char* f : {"lt.dd", "lt0.rgn", "lb.dd", "lb0.rgn", "lp.dd", "lp.rgn", "ltags.txt"})
    std::remove((dir + "/" + f).c_str());
  return ok && peak[1] - peak[0] <= 5120 && peak[0] - peak[1] <= 5120 &&
         region_peak[1] - region_peak[0] <= 5120;
}

// The DTD reports beside check mode on the same document, in alternating
// rounds (fifteen of each): each report mode (the element table walked, the
// levels worked out, the text written) against the prolog parse and a short
// instance that check mode does. The figure is processor time (user and
// system), the least of the rounds: runs of a tenth of a second on a shared
// machine vary more in wall time with the load than with the program.
// Prints each figure and returns the worst report time over the check time
// among the reports named in bounded; -1 when a run fails.
double reports_against_check(const std::string& dir, const std::string& tavrel, const char* doc,
                             const std::string& bounded) {
  static const char* const kReports[] = {"elist", "level", "root", "dtd", "query", "spec"};
  const auto least = [](const std::vector<Measure>& runs) {
    double t = runs[0].cpu_seconds;
    for (const Measure& r : runs) t = std::min(t, r.cpu_seconds);
    return t;
  };
  const auto status = [](const std::vector<Measure>& runs) {
    for (const Measure& r : runs)
      if (r.status != 0) return r.status;
    return 0;
  };
  std::vector<Measure> check;
  std::vector<std::vector<Measure>> reports(std::size(kReports));
  for (int round = 0; round < 15; ++round) {
    check.push_back(run(dir, {tavrel, "-m", "check", doc}, "check.out", "check.msg"));
    for (size_t r = 0; r < std::size(kReports); ++r)
      reports[r].push_back(run(dir, {tavrel, "-m", kReports[r], doc}, "report.out", "report.msg"));
  }
  const double c = least(check);
  std::printf("  check: %.3f s processor time, status %d\n", c, status(check));
  double worst = 0;
  bool failed = status(check) != 0;
  for (size_t r = 0; r < std::size(kReports); ++r) {
    const double t = least(reports[r]);
    std::printf("  %s: %.3f s (%.2f of check), status %d\n", kReports[r], t, t / c,
                status(reports[r]));
    if (bounded.find(kReports[r]) != std::string::npos) worst = std::max(worst, t / c);
    if (status(reports[r]) != 0) failed = true;
  }
  return failed ? -1 : worst;
}

// A DTD of 2000 element types ("*DOC" counted) whose mixed models each name
// 40 others spread over the whole table, with a short valid instance: the
// level walk looks up 80000 related names. The declaration's capacities
// are raised past what the models take.
std::string many_elements(const std::string& declaration) {
  std::string text = declaration;
  for (size_t at = 0; (at = text.find("2000000", at)) != std::string::npos; at += 8)
    text.replace(at, 7, "99999999");
  const int n = 2000;
  text += "<!DOCTYPE doc [\n<!ELEMENT doc - - (e1|e2|e3)*>\n";
  for (int i = 1; i < n - 1; ++i) {
    text += "<!ELEMENT e" + std::to_string(i) + " - - (#PCDATA";
    for (int k = 0; k < 40; ++k) text += "|e" + std::to_string((i * 7 + k * 37) % (n - 2) + 1);
    text += ")*>\n";
  }
  return text + "]>\n<doc><e1>text</e1></doc>\n";
}

// The reports on the DocBook 4.1 DTD (each at most 1.2 times check) and on
// the generated DTD of 2000 elements (at most 1.5 times); the installed
// files are linked into a folder of their own with the entity map of their
// catalogs. False when a figure is out of bounds or a run fails.
bool report_bench(const std::string& dir, const std::string& tavrel, const std::string& fixtures) {
  const std::string declaration = bench::read_all(fixtures + "/raising.dcl");
  if (declaration.empty()) {
    std::printf("DTD reports: fixtures not found under %s\n", fixtures.c_str());
    return false;
  }
  const std::string db = dir + "/docbook";
  const std::string setup = "mkdir -p '" + db + "' && cd '" + db + "' && . '" + fixtures +
                            "/catalog_map.sh' && catalog_map "
                            "/usr/share/sgml/entities/sgml-iso-entities-8879.1986/catalog && "
                            "catalog_map /usr/share/sgml/docbook/dtd/4.1/docbook.cat";
  if (std::system(setup.c_str()) != 0) {
    std::printf("DTD reports: the DocBook 4.1 files could not be linked\n");
    return false;
  }
  write(db + "/book.sgml", declaration +
                               "<!DOCTYPE book PUBLIC \"-//OASIS//DTD DocBook V4.1//EN\">\n"
                               "<book><title>T</title><chapter><title>C</title>"
                               "<para>Text.</para></chapter></book>\n");
  std::printf("DTD reports, DocBook 4.1 (each at most 1.2 of check):\n");
  const double docbook = reports_against_check(db, tavrel, "book.sgml", "elist level root dtd query spec");
  write(dir + "/many.sgml", many_elements(declaration));
  std::printf("DTD reports, 2000 elements naming 40 others each (level and spec at most 1.5):\n");
  const double many = reports_against_check(dir, tavrel, "many.sgml", "level spec");
  return docbook >= 0 && docbook <= 1.2 && many >= 0 && many <= 1.5;
}

// Normalize and line-format output of the 30 MB document, output to a file,
// each within 1.5 times the document's check time, and their peaks at 60 MB
// within 2 MB of those at 30 MB. Then filter mode over the same text cut
// into about 10,000 documents on standard input: at least half of check
// mode's speed, and the same peak within 2 MB for twice the documents.
// False when a figure is out of bounds or a run fails.
bool writing_modes_bench(const std::string& dir, const std::string& tavrel) {
  bool ok = true;
  long peaks[2][2] = {{0, 0}, {0, 0}};
  double check_speed = 0;
  const char* const modes[2] = {"normalize", "vesk"};
  const int sizes[2] = {30, 60};
  for (int k = 0; k < 2; ++k) {
    const std::string doc = "doc" + std::to_string(sizes[k]) + ".sgm";
    std::ifstream in(dir + "/" + doc, std::ios::binary | std::ios::ate);
    const double mb = static_cast<double>(in.tellg()) / (1 << 20);
    std::vector<Measure> c;
    for (int round = 0; round < 3; ++round)
      c.push_back(run(dir, {tavrel, "-m", "check", doc}, "check.out", "check.msg"));
    const Measure cm = median(c);
    if (k == 0) check_speed = mb / cm.seconds;
    std::printf("tavrel check mode, %.0f MB: %.2f s (%.1f MB/s), status %d\n", mb, cm.seconds,
                mb / cm.seconds, cm.status);
    if (cm.status != 0) ok = false;
    for (int m = 0; m < 2; ++m) {
      std::vector<Measure> t;
      for (int round = 0; round < 3; ++round)
        t.push_back(run(dir, {tavrel, "-m", modes[m], doc}, "write.out", "write.msg"));
      const Measure tm = median(t);
      peaks[m][k] = tm.peak_kb;
      std::printf("tavrel %s, %.0f MB: %.2f s, %.2f times check (at most 1.5), peak %ld KB, "
                  "status %d\n", modes[m], mb, tm.seconds, tm.seconds / cm.seconds, tm.peak_kb,
                  tm.status);
      if (tm.status != 0 || (k == 0 && tm.seconds > 1.5 * cm.seconds)) ok = false;
    }
    std::remove((dir + "/write.out").c_str());
  }
  for (int m = 0; m < 2; ++m) {
    const long grow = peaks[m][1] - peaks[m][0];
    std::printf("%s peak at 60 MB less peak at 30 MB: %ld KB (at most 2048)\n", modes[m], grow);
    if (grow > 2048) ok = false;
  }

  // The same text cut into documents of about 3 KB, each ended by control
  // byte 3; 4 at the end. Twice as many documents for the peak.
  const std::string block = kSection;
  long filter_peak[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    std::string input = kProlog;
    const size_t want = static_cast<size_t>(30 << 20) * static_cast<size_t>(k + 1);
    input.reserve(want + 8192);
    int documents = 0;
    while (input.size() < want) {
      input += "<doc>\n";
      for (size_t n = 0; n < 3072; n += block.size()) input += block;
      input += "</doc>\003";
      ++documents;
    }
    input += "\004";
    const double mb = static_cast<double>(input.size()) / (1 << 20);
    write(dir + "/filter.in", input);
    std::string().swap(input);
    std::vector<Measure> t;
    for (int round = 0; round < 3; ++round)
      t.push_back(run(dir, {"/bin/sh", "-c", "exec '" + tavrel + "' -m filter - <filter.in"},
                      "filter.out", "filter.msg"));
    const Measure fm = median(t);
    filter_peak[k] = fm.peak_kb;
    const double speed = mb / fm.seconds;
    std::printf("tavrel filter mode, %d documents, %.0f MB: %.2f s (%.1f MB/s, at least %.1f), "
                "peak %ld KB, status %d\n", documents, mb, fm.seconds, speed, check_speed / 2,
                fm.peak_kb, fm.status);
    if (fm.status != 0 || (k == 0 && speed < check_speed / 2)) ok = false;
  }
  std::remove((dir + "/filter.in").c_str());
  std::remove((dir + "/filter.out").c_str());
  const long grow = filter_peak[1] - filter_peak[0];
  std::printf("filter peak for twice the documents less peak: %ld KB (at most 2048)\n", grow);
  return ok && grow <= 2048;
}

// A document that refers 100 times to one SUBDOC entity, so that 100
// children each normalize (or write in line format) the subdocument, output
// to a file, against 100 check runs of that subdocument from a shell loop,
// three alternating rounds: each mode at most 1.5 times the loop. False
// when a figure is out of bounds or a run fails.
bool subdocument_bench(const std::string& dir, const std::string& tavrel) {
  std::string sub = kProlog;
  sub += "<doc>\n";
  for (int i = 0; i < 8; ++i) sub += kSection;
  sub += "</doc>\n";
  write(dir + "/sub.sgm", sub);
  std::string parent =
      "<!DOCTYPE top [\n<!ELEMENT top - - (#PCDATA)>\n"
      "<!ENTITY sub SYSTEM \"sub.sgm\" SUBDOC>\n]>\n<top>";
  for (int i = 0; i < 100; ++i) parent += "&sub;\n";
  parent += "</top>\n";
  write(dir + "/top.sgm", parent);
  const std::string loop = "i=0; while [ $i -lt 100 ]; do '" + tavrel +
                           "' -m check sub.sgm || exit 1; i=$((i + 1)); done";
  const char* const modes[2] = {"normalize", "vesk"};
  std::vector<Measure> reference, t[2];
  for (int round = 0; round < 3; ++round) {
    reference.push_back(run(dir, {"/bin/sh", "-c", loop}, "loop.out", "loop.msg"));
    for (int m = 0; m < 2; ++m)
      t[m].push_back(run(dir, {tavrel, "-m", modes[m], "top.sgm"}, "subdoc.out", "subdoc.msg"));
  }
  const Measure rm = median(reference);
  std::printf("100 check runs of a %zu-byte subdocument from a shell loop: %.2f s, status %d\n",
              sub.size(), rm.seconds, rm.status);
  bool ok = rm.status == 0;
  for (int m = 0; m < 2; ++m) {
    const Measure tm = median(t[m]);
    std::printf("tavrel %s, 100 SUBDOC references: %.2f s, %.2f times the loop (at most 1.5), "
                "status %d\n", modes[m], tm.seconds, tm.seconds / rm.seconds, tm.status);
    if (tm.status != 0 || tm.seconds > 1.5 * rm.seconds) ok = false;
  }
  for (const char* f : {"sub.sgm", "top.sgm", "loop.out", "subdoc.out"})
    std::remove((dir + "/" + f).c_str());
  return ok;
}

// Region mode on the generated documents of 30 MB and 60 MB (written as
// doc30.sgm and doc60.sgm, which the later parts read too) beside pellion
// with a tag name file naming every element, three alternating rounds when
// timed: at most 4 times pellion's time and at least 40 MB/s at 30 MB, the
// peak at 60 MB within 5 MB of the peak at 30 MB. False when a figure is
// out of bounds or a run fails.
bool region_mode_bench(const std::string& dir, const std::string& tavrel,
                       const std::string& pellion, bool timed) {
  std::string tags = "<docs>\n <region>";
  for (const char* n : kNames) tags += std::string("<element>") + n + "</element>";
  write(dir + "/tags.txt", tags + "</region>\n</docs>\n");

  bool ok = true;
  long peak[2] = {0, 0};
  const int sizes[2] = {30, 60};
  for (int k = 0; k < 2; ++k) {
    const std::string mb = std::to_string(sizes[k]);
    const std::string doc = "doc" + mb + ".sgm";
    std::string text = document(sizes[k]);
    write(dir + "/" + doc, text);
    const size_t text_size = text.size();
    // A forked child starts with this process's resident pages: the text
    // must not count in the children's peaks.
    std::string().swap(text);
    write(dir + "/p" + mb + ".dd", plain_dd(doc));
    if (!timed) continue;
    // The document's own disk write must not fall into the timed runs,
    // whose region files wait for the disk.
    sync();
    std::vector<Measure> t, p;
    for (int round = 0; round < 3; ++round) {
      write(dir + "/t" + mb + ".dd", "<DB>\n</DB>\n");
      std::remove((dir + "/t" + mb + "0.rgn").c_str());
      t.push_back(run(dir, {tavrel, "-D", "t" + mb, doc}, "tavrel.out", "tavrel.msg"));
      if (k == 0) {
        write(dir + "/p" + mb + ".dd", plain_dd(doc));
        std::remove((dir + "/p" + mb + ".rgn").c_str());
        p.push_back(run(dir, {pellion, "p" + mb + ".dd", "tags.txt"}, "pellion.out", "pellion.msg"));
      }
    }
    const Measure tm = median(t);
    peak[k] = tm.peak_kb;
    const double speed = static_cast<double>(text_size) / (1 << 20) / tm.seconds;
    std::printf("tavrel region mode, %s MB: %.2f s (%.1f MB/s), peak %ld KB, status %d\n",
                mb.c_str(), tm.seconds, speed, tm.peak_kb, tm.status);
    if (tm.status != 0) ok = false;
    if (k == 0) {
      const Measure pm = median(p);
      std::printf("pellion, %s MB: %.2f s, peak %ld KB, status %d; tavrel / pellion %.2f (at most 4)\n",
                  mb.c_str(), pm.seconds, pm.peak_kb, pm.status, tm.seconds / pm.seconds);
      if (tm.seconds > 4 * pm.seconds || speed < 40) ok = false;
    }
  }
  if (!timed) return true;
  std::printf("peak at 60 MB less peak at 30 MB: %ld KB (at most 5120)\n", peak[1] - peak[0]);
  return ok && peak[1] - peak[0] <= 5120;
}

// -J adding a small document to a region file of about 200 MB written
// here, against one copy of that file, three alternating rounds (the same
// document merged again gives the same file): at most 3 copies. -J must
// leave either the old file or the whole new one after a crash or a full
// disk, so it writes the new file beside the old one, waits for the disk
// (fsync) and puts it in the old one's place. The copy it is bounded by
// does the same work: written, waited for, and the file it replaces
// removed. The ratio to a copy that stays in the page cache is printed
// beside it. False when -J is slower or a run fails.
bool merge_bench(const std::string& dir, const std::string& tavrel) {
  big_region_file(dir, 200);
  const std::string small = std::string(kProlog) + "<doc><sec><title>t</title><p>a <em>b</em> " +
                            "<note>c</note></p><sec><p>d</p></sec></sec></doc>\n";
  write(dir + "/small.sgm", small);
  std::vector<double> copies, safe;
  std::vector<Measure> j;
  for (int round = 0; round < 3; ++round) {
    copies.push_back(copy_seconds(dir + "/big0.rgn", dir + "/copy.rgn"));
    std::remove((dir + "/copy.rgn").c_str());
    j.push_back(run(dir, {tavrel, "-J", "-D", "big", "small.sgm"}, "merge.out", "merge.msg"));
    safe.push_back(copy_seconds(dir + "/big0.rgn", dir + "/copy.rgn", true));
  }
  std::sort(copies.begin(), copies.end());
  std::sort(safe.begin(), safe.end());
  const double copy = copies[1];
  const Measure jm = median(j);
  std::printf("-J into a 200 MB region file: %.2f s, status %d; one copy waited for and "
              "replacing a file %.2f s: %.2f copies (at most 3); one copy in the page cache "
              "%.2f s: %.2f of it\n",
              jm.seconds, jm.status, safe[1], jm.seconds / safe[1], copy, jm.seconds / copy);
  return jm.status == 0 && jm.seconds <= 3 * safe[1];
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  std::string folder = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
  const std::string tavrel = absolute(argc > 1 ? argv[1] : folder + "/../tavrel");
  const std::string pellion = absolute(argc > 2 ? argv[2] : folder + "/../pellion");
  const std::string dir = bench::scratch_dir("bench_tavrel");
  // BENCH_TAVREL_BASELINE: another tavrel build measured beside this one in
  // check mode's part.
  const char* baseline_env = std::getenv("BENCH_TAVREL_BASELINE");
  const std::string baseline = baseline_env != nullptr && *baseline_env ? absolute(baseline_env) : "";
  bench::print_machine();
  if (!baseline.empty()) std::printf("baseline tavrel: %s\n", baseline.c_str());

  // BENCH_TAVREL_PARTS: the parts to run, any of "region merge writing
  // subdoc test check reports" (all when unset).
  const char* parts_env = std::getenv("BENCH_TAVREL_PARTS");
  const std::string parts = parts_env != nullptr ? parts_env : "region merge writing subdoc test check reports";
  const auto part = [&](const char* name) { return parts.find(name) != std::string::npos; };

  bool ok = true;
  if (!region_mode_bench(dir, tavrel, pellion, part("region"))) ok = false;
  if (part("merge") && !merge_bench(dir, tavrel)) ok = false;
  if (part("writing") && !writing_modes_bench(dir, tavrel)) ok = false;
  if (part("subdoc") && !subdocument_bench(dir, tavrel)) ok = false;
  if (part("test") && !test_mode_bench(dir, tavrel)) ok = false;
  const char* fixtures_env = std::getenv("BENCH_SGML_FIXTURES");
  const std::string fixtures =
      absolute(fixtures_env != nullptr ? fixtures_env : folder + "/../../../tests/fixtures/sgml");
  if (part("check") && !check_mode_bench(dir, tavrel, pellion, fixtures, baseline)) ok = false;
  if (part("reports") && !report_bench(dir, tavrel, fixtures)) ok = false;

  const std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) std::printf("could not remove %s\n", dir.c_str());
  std::printf("%s\n", ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
