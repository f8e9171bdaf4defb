//===- model/HostDescription.cpp - The JSON form of a whole host -----------===//
#include "model/HostDescription.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "model/ChangeLog.h"
#include "model/JsonRead.h"
#include "model/Part.h"
#include "model/Store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Model {

using nlohmann::ordered_json;

namespace {

/// The keys every part accepts, by collection.
std::map<std::string, std::set<std::string>> KnownKeys() {
  // Builds a map from collection name to the keys accepted there by merging the keys of every
  // part. The empty collection is the top level and a nested collection is dot-joined, so two
  // parts declaring the same collection share one key set.
  std::map<std::string, std::set<std::string>> known;
  for (const Part* part : AllParts())
    for (const PartKeys& keys : part->keys)
      known[keys.collection].insert(keys.keys.begin(), keys.keys.end());
  return known;
}

/// Refuses fields that no part reads, so that a typo in a host description is
/// reported instead of silently ignored.
void CheckKeys(const ordered_json& object, const std::string& collection, const std::string& path,
               const std::map<std::string, std::set<std::string>>& known) {
  // An empty path means the root, so the error then names the whole host description instead of a
  // blank location.
  if (!object.is_object())
    throw ImportError((path.empty() ? std::string("the host description") : path) +
                      ": expected an object");
  // If the collection is not in the map at all, every key of the object is refused as unknown.
  auto allowed = known.find(collection);
  for (const auto& [key, value] : object.items()) {
    std::string where = path.empty() ? key : path + "." + key;
    if (allowed == known.end() || !allowed->second.count(key))
      throw ImportError((path.empty() ? "" : path + ".") + HostCtl::Misc::Echo(key) +
                        ": unknown field");
    // Only keys that are themselves collections are descended into, and those must be arrays of
    // objects. For example, key "nics" at the root gives child collection "nics", and its third
    // element is checked with path "nics[2]".
    std::string child = collection.empty() ? key : collection + "." + key;
    if (!known.count(child))
      continue;
    if (!value.is_array())
      throw ImportError(where + ": expected an array of objects");
    for (std::size_t i = 0; i < value.size(); ++i)
      CheckKeys(value[i], child, where + "[" + std::to_string(i) + "]", known);
  }
}

// Returns the element's "name" if it has one, else its "key". Non-objects and objects with neither
// have no identity.
const ordered_json* IdentityOf(const ordered_json& element) {
  if (!element.is_object())
    return nullptr;
  for (const char* key : {"name", "key"}) {
    auto it = element.find(key);
    if (it != element.end())
      return &*it;
  }
  return nullptr;
}

} // namespace

// Objects merge key by key and recurse; arrays merge element by element using identity. For
// example, merging {"nics":[{"name":"a","mtu":9000},{"name":"b"}]} into
// {"nics":[{"name":"a","mtu":1500}]} sets a's mtu to 9000 and appends b.
void MergeDescription(ordered_json& into, const ordered_json& fragment) {
  if (into.is_object() && fragment.is_object()) {
    for (const auto& [key, value] : fragment.items()) {
      auto it = into.find(key);
      if (it == into.end())
        into[key] = value;
      else
        MergeDescription(*it, value);
    }
    return;
  }
  if (into.is_array() && fragment.is_array()) {
    for (const ordered_json& element : fragment) {
      // An element without identity is always appended. A second element in the same fragment with
      // an already-seen identity merges into the first, because the first was pushed into the
      // array.
      const ordered_json* id = IdentityOf(element);
      bool merged = false;
      if (id) {
        for (ordered_json& existing : into) {
          const ordered_json* other = IdentityOf(existing);
          // Identities are compared as JSON values, so the string "1" and the number 1 do not
          // match.
          if (other && *other == *id) {
            MergeDescription(existing, element);
            merged = true;
            break;
          }
        }
      }
      if (!merged)
        into.push_back(element);
    }
    return;
  }
  // Scalars and mismatched kinds are replaced outright, so an object in the fragment replaces an
  // array in the target, and the reverse also holds.
  into = fragment;
}

namespace {

/// The part that imports the top-level array \p key element by element.
const StreamedKey* FindStreamed(const std::string& key) {
  // The first match in AllParts order wins, and every call scans all parts.
  for (const Part* part : AllParts())
    for (const StreamedKey& streamed : part->streamed)
      if (key == streamed.key)
        return &streamed;
  return nullptr;
}

// For example, key "vms" and index 3 give "vms[3]", the form used in error paths.
std::string ElementPath(const std::string& key, std::size_t index) {
  return key + "[" + std::to_string(index) + "]";
}

/// The port ids \p host gives its records, known to the store's allocation
/// for as long as the object lives, so that a record without an id never
/// takes one that a record imported after it names.
class ClaimedIds {
public:
  // Borrows the store's vector by reference, clears it, and then fills it from every part that has
  // a claimPortIds function. Sorting and removing duplicates leave each claimed id once, in
  // ascending order.
  ClaimedIds(Store& store, const ordered_json& host) : ids_(store.ClaimedPortIds()) {
    ids_.clear();
    for (const Part* part : AllParts())
      if (part->claimPortIds)
        part->claimPortIds(host, ids_);
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }
  // Clearing on destruction limits the claims to the import that made them. Copying is deleted
  // because two copies would both clear the same store vector.
  ~ClaimedIds() { ids_.clear(); }
  ClaimedIds(const ClaimedIds&) = delete;
  ClaimedIds& operator=(const ClaimedIds&) = delete;

private:
  std::vector<int64_t>& ids_; ///< The store's.
};

/// Empties the store (but for its change log, which is no part of the host)
/// and runs every part's import of \p host; \p streamed
/// then imports the arrays that parts take element by element.
template <typename Streamed>
void ReplaceHost(Store& store, const ordered_json& host, Streamed&& streamed) {
  // Deferring foreign keys lets the deletes and the part imports run in any table order, with
  // constraints checked only when the transaction commits.
  store.Write([&] {
    store.Exec("PRAGMA defer_foreign_keys=ON");
    std::vector<std::string> tables;
    {
      Statement list = store.Prepare(
          "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
          "AND name NOT LIKE 'change_log%'");
      enum { kName };
      while (list.Step())
        tables.push_back(list.Text(kName));
    }
    for (const std::string& table : tables)
      store.Exec(("DELETE FROM \"" + table + "\"").c_str());
    // Made after the tables are emptied and kept until the lambda ends, so the claims also cover
    // the streamed imports.
    ClaimedIds claims(store, host);
    // Parts import in AllParts order, and the streamed arrays follow only after all of them.
    for (const Part* part : AllParts())
      part->importFn(host, store);
    streamed();
    // The changes logged before no longer lead back from this host.
    MarkLogBroken(store);
  });
}

} // namespace

// The whole tree is checked before ReplaceHost runs, so a description with an unknown field is
// refused before anything in the store is deleted.
void ImportHost(Store& store, const ordered_json& host) {
  CheckKeys(host, "", "", KnownKeys());
  ReplaceHost(store, host, [&] {
    JsonObject root(host, "");
    for (const Part* part : AllParts())
      for (const StreamedKey& streamed : part->streamed)
        for (const JsonObject& element : root.Objects(streamed.key))
          streamed.importElement(element, store);
  });
}

// Called for each element of a top-level array while parsing. Elements of streamed keys are
// checked one at a time here and the callback returns false for them, while every other key
// returns true.
ordered_json ReadDescription(std::FILE* file) {
  const auto known = KnownKeys();
  ordered_json host =
      ParseDescription(file, [&](const std::string& key, std::size_t index, ordered_json& element) {
        if (!FindStreamed(key))
          return true;
        CheckKeys(element, key, ElementPath(key, index), known);
        return false;
      });
  // Checks the rest of the description. Streamed elements were already checked with their element
  // paths.
  CheckKeys(host, "", "", known);
  return host;
}

// Runs no key check itself, so \p host should be what ReadDescription returned for this same file.
// The file is rewound and parsed again, and only elements of streamed keys are imported.
void ImportHost(Store& store, const ordered_json& host, std::FILE* file) {
  ReplaceHost(store, host, [&] {
    std::rewind(file);
    ParseDescription(file, [&](const std::string& key, std::size_t index, ordered_json& element) {
      if (const StreamedKey* streamed = FindStreamed(key))
        streamed->importElement(JsonObject(element, ElementPath(key, index)), store);
      return false;
    });
  });
}

// The placeholder is an empty binary value whose subtype indexes rows_, so the third Put gets
// subtype 2. rows_ and byId_ grow together and stay parallel.
void ExportStreams::Put(ordered_json& object, const char* key, Rows rows, RowsById byId) {
  // A binary value never occurs in a description: it marks the placeholder,
  // its subtype the rows function.
  object[key] = ordered_json::binary({}, rows_.size());
  rows_.push_back(std::move(rows));
  byId_.push_back(std::move(byId));
}

// Any non-binary value, a binary without a subtype, or a subtype beyond rows_ is not a
// placeholder.
const ExportStreams::Rows* ExportStreams::Find(const ordered_json& value) const {
  if (!value.is_binary() || !value.get_binary().has_subtype() ||
      value.get_binary().subtype() >= rows_.size())
    return nullptr;
  return &rows_[value.get_binary().subtype()];
}

// Returns null both for non-placeholders and for placeholders that were registered with an empty
// byId function.
const ExportStreams::RowsById* ExportStreams::FindById(const ordered_json& value) const {
  if (!Find(value))
    return nullptr;
  const RowsById& byId = byId_[value.get_binary().subtype()];
  return byId ? &byId : nullptr;
}

// Appends without clearing \p out. Missing arrays, non-object elements and non-integer values are
// skipped, so {"ports":[{"id":5},{"id":"x"},{}]} appends only 5.
void CollectIntegers(const ordered_json& object, const char* array, const char* key,
                     std::vector<int64_t>& out) {
  if (!object.is_object())
    return;
  auto elements = object.find(array);
  if (elements == object.end() || !elements->is_array())
    return;
  for (const ordered_json& element : *elements) {
    if (!element.is_object())
      continue;
    auto value = element.find(key);
    if (value != element.end() && value->is_number_integer())
      out.push_back(value->get<int64_t>());
  }
}

// The static empty vector lets tables with no changed rows still return a reference.
const std::vector<int64_t>& ChangedRows::Of(const char* table) const {
  static const std::vector<int64_t> kNone;
  auto it = ids.find(table);
  return it == ids.end() ? kNone : it->second;
}

// Relies on each id list being sorted for binary_search. A row counts as reshaped when it changed
// and is not listed in kept for its table.
bool ChangedRows::Reshaped(const char* table, int64_t id) const {
  if (!std::binary_search(Of(table).begin(), Of(table).end(), id))
    return false;
  auto it = kept.find(table);
  return it == kept.end() || !std::binary_search(it->second.begin(), it->second.end(), id);
}

// The pointer refers into owners and stays valid only while this object is unchanged.
const int64_t* ChangedRows::OwnerOf(const char* table, int64_t id) const {
  auto rows = owners.find(table);
  if (rows == owners.end())
    return nullptr;
  auto row = rows->second.find(id);
  return row == rows->second.end() ? nullptr : &row->second;
}

// Tables that were not written are skipped. A written table without names, or one marked unnamed,
// returns false, possibly after names of earlier tables were already inserted.
bool ChangedRows::NamesOf(const std::vector<const char*>& tables,
                          std::set<std::string>& names) const {
  for (const char* table : tables) {
    if (!Wrote(table))
      continue;
    auto it = named.find(table);
    if (it == named.end() || unnamed.count(table))
      return false;
    names.insert(it->second.begin(), it->second.end());
  }
  return true;
}

// Keys of the top-level collection are taken as they are. A nested collection contributes its
// first segment, so "nics.ports" gives "nics". Order of first appearance is kept and duplicates
// are dropped.
std::vector<std::string> TopLevelKeys(const Part& part) {
  std::vector<std::string> out;
  auto add = [&](const std::string& key) {
    if (std::find(out.begin(), out.end(), key) == out.end())
      out.push_back(key);
  };
  for (const PartKeys& keys : part.keys) {
    if (keys.collection.empty())
      for (const std::string& key : keys.keys)
        add(key);
    else
      add(keys.collection.substr(0, keys.collection.find('.')));
  }
  return out;
}

namespace {

/// The description with placeholders where the large arrays go (call inside
/// a read transaction).
ordered_json ExportParts(Store& store, ExportStreams& streams,
                         const std::vector<const Part*>& parts = AllParts()) {
  // Every part writes into the same object in part order, and large arrays are left as
  // placeholders for the caller to fill.
  ordered_json host = ordered_json::object();
  for (const Part* part : parts)
    part->exportFn(host, store, streams);
  return host;
}

/// Writes JSON text as nlohmann's dump(2) does, replacing placeholders by
/// their elements, and hands it on in pieces.
class DescriptionWriter {
public:
  // Holds references only, so the store, the streams and the write function must outlive the
  // writer.
  DescriptionWriter(Store& store, const ExportStreams& streams,
                    const std::function<void(std::string_view)>& write)
      : store_(store), streams_(streams), write_(write) {}

  void Value(const ordered_json& value, int indent) {
    // Rows are written one element at a time with a flush after each, so held text stays near
    // kPiece plus one element. An empty stream writes "[]".
    if (const ExportStreams::Rows* rows = streams_.Find(value)) {
      bool first = true;
      std::size_t index = 0;
      (*rows)(store_, [&](const ordered_json& element) {
        out_ += first ? "[\n" : ",\n";
        first = false;
        Indent(indent + 2);
        Nested("[" + std::to_string(index++) + "]", element, indent + 2);
        Flush(false);
      });
      if (first) {
        out_ += "[]";
      } else {
        out_ += '\n';
        Indent(indent);
        out_ += ']';
      }
      return;
    }
    // Empty objects and arrays fall through to Dump, which writes "{}" and "[]" as dump(2) does.
    if (value.is_object() && !value.empty()) {
      out_ += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first)
          out_ += ",\n";
        first = false;
        Indent(indent + 2);
        out_ += Dump(ordered_json(key));
        out_ += ": ";
        // Top-level keys get no leading dot, so "nics", then "[2]", then ".name" build
        // "nics[2].name".
        Nested((path_.empty() ? "" : ".") + key, member, indent + 2);
      }
      out_ += '\n';
      Indent(indent);
      out_ += '}';
      return;
    }
    if (value.is_array() && !value.empty()) {
      out_ += "[\n";
      bool first = true;
      std::size_t index = 0;
      for (const ordered_json& element : value) {
        if (!first)
          out_ += ",\n";
        first = false;
        Indent(indent + 2);
        Nested("[" + std::to_string(index++) + "]", element, indent + 2);
      }
      out_ += '\n';
      Indent(indent);
      out_ += ']';
      return;
    }
    out_ += Dump(value);
  }

  /// Hands the text on once it is large enough, or at once when \p all.
  void Flush(bool all) {
    // Partial flushes wait until out_ reaches kPiece. A final flush hands on whatever remains, and
    // empty text never calls write_.
    if (out_.empty() || (!all && out_.size() < kPiece))
      return;
    write_(out_);
    out_.clear();
  }

  std::string& Text() { return out_; }

private:
  // 64 << 10 is 65536 bytes per piece.
  static constexpr std::size_t kPiece = 64 << 10;

  void Indent(int indent) { out_.append(static_cast<std::size_t>(indent), ' '); }

  /// Value of \p value, a member or element whose place is \p step.
  void Nested(const std::string& step, const ordered_json& value, int indent) {
    // Truncating back to the saved length keeps one sibling's step out of the next sibling's path.
    const std::size_t length = path_.size();
    path_ += step;
    Value(value, indent);
    path_.resize(length);
  }

  /// \p value as JSON. Text that is not UTF-8 (a name edited into the file
  /// by hand) cannot be written: the refusal names where it is.
  std::string Dump(const ordered_json& value) const {
    // dump throws type_error on invalid UTF-8. For a root-level key path_ is still empty, hence
    // the wording "a key".
    try {
      return value.dump();
    } catch (const nlohmann::json::type_error&) {
      throw HostCtl::Lib::HostCtlException(
          "cannot export the host state at " + store_.GetPath() + ": " +
          (path_.empty() ? std::string("a key") : path_) +
          " holds text that is not UTF-8, which a host description cannot carry; change or "
          "remove it with ostracli first");
    }
  }

  Store& store_;
  const ExportStreams& streams_;
  const std::function<void(std::string_view)>& write_;
  std::string out_;  ///< Text not handed on yet.
  std::string path_; ///< Where the value being written is ("nics[2].name").
};

/// Replaces every placeholder in \p value by the array it stands for.
void Materialise(ordered_json& value, Store& store, const ExportStreams& streams) {
  // Placeholders are replaced by the full array in memory. Elements produced by a rows function
  // are not scanned again for placeholders.
  if (const ExportStreams::Rows* rows = streams.Find(value)) {
    ordered_json array = ordered_json::array();
    (*rows)(store, [&](const ordered_json& element) { array.push_back(element); });
    value = std::move(array);
    return;
  }
  if (value.is_object() || value.is_array())
    for (ordered_json& child : value)
      Materialise(child, store, streams);
}

} // namespace

ordered_json ExportWithStreams(Store& store, ExportStreams& streams) {
  return ExportParts(store, streams);
}

ordered_json ExportWithStreams(Store& store, ExportStreams& streams,
                               const std::vector<const Part*>& parts) {
  return ExportParts(store, streams, parts);
}

// Export and materialisation share one read transaction, so the streamed rows come from the same
// snapshot as the rest.
ordered_json ExportHost(Store& store) {
  return store.Read([&] {
    ExportStreams streams;
    ordered_json host = ExportParts(store, streams);
    Materialise(host, store, streams);
    return host;
  });
}

// Text is streamed through \p write instead of being built as a whole. The final newline and the
// forced flush end the output.
void WriteHostDescription(Store& store, const std::function<void(std::string_view)>& write) {
  store.Read([&] {
    ExportStreams streams;
    ordered_json host = ExportParts(store, streams);
    DescriptionWriter writer(store, streams, write);
    writer.Value(host, 0);
    writer.Text() += '\n';
    writer.Flush(true);
  });
}

std::vector<std::string> ProfileNames() {
  return {"demo", "empty"};
}

// The demo host merges its fragments in order, so a later fragment extends or overrides an earlier
// one by identity.
ordered_json Profile(const std::string& name) {
  if (name == "empty")
    return ordered_json::object();
  if (name != "demo")
    throw ImportError("unknown profile \"" + name + "\" (known: demo, empty)");
  ordered_json host = ordered_json::object();
  for (std::string_view fragment : DemoProfileFragments())
    MergeDescription(host, ordered_json::parse(fragment));
  return host;
}

// Creates each parent directory in turn and ignores mkdir failures such as existing directories.
// For "/a/b/h.db" it makes "/a" and then "/a/b", and for "a/b/h" it makes "a" and then "a/b".
void CreateDemoHost(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    std::string partial;
    for (std::size_t pos = 0; pos != std::string::npos;) {
      std::size_t next = dir.find('/', pos + 1);
      partial = dir.substr(0, next);
      if (!partial.empty())
        ::mkdir(partial.c_str(), 0755);
      pos = next;
    }
  }
  // Build the host beside its final name and link it into place, so that a
  // process that starts at the same moment never sees a half-made host.
  std::string temp = path + ".new." + std::to_string(::getpid());
  // The temporary name carries the process id, so concurrent creators build separate files. On
  // failure the file and its journal are removed, and an ImportError is rewrapped.
  try {
    std::unique_ptr<Store> store = Store::Create(temp);
    ImportHost(*store, Profile("demo"));
  } catch (const ImportError& error) {
    for (const char* suffix : {"", "-journal"})
      ::unlink((temp + suffix).c_str());
    throw HostCtl::Lib::HostCtlException(std::string("The demo host cannot be built: ") +
                                         error.what());
  } catch (...) {
    for (const char* suffix : {"", "-journal"})
      ::unlink((temp + suffix).c_str());
    throw;
  }
  // link refuses an existing path. EEXIST is accepted, so a host made meanwhile by another process
  // is kept as it is.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    int error = errno;
    for (const char* suffix : {"", "-journal"})
      ::unlink((temp + suffix).c_str());
    throw HostCtl::Lib::HostCtlException("Cannot create the host state at " + path + ": " +
                                         std::strerror(error));
  }
  // After linking, the path names the built file, so the temporary name and any journal beside it
  // can be removed.
  for (const char* suffix : {"", "-journal"})
    ::unlink((temp + suffix).c_str());
}

} // namespace Model
