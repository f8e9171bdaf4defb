//===- MetaObj.cpp - Typed result values ------------------------------------===//
//
// Values held in place, the shared layouts of structures, deep copies, the
// convenience setters that store plain C++ values, and the hand-over of a
// streamed list's rows.
//
//===----------------------------------------------------------------------===//
#include "Fabrik/MetaObj.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace Fabrik::MetaObj {

namespace {

/// The request of the RowStream in force: rows of lists with this element
/// layout go to the sink, for the first such list made.
struct StreamRequest {
  const MetaLayout* layout = nullptr; ///< Element layout asked for, or null.
  RowSink* sink = nullptr;            ///< Where the rows go.
};

// The one request in force, shared by every RowStream and MetaList in the process. It is a
// function-local static, so it exists from the first call and starts with a null layout, which no
// list matches.
StreamRequest& Request() {
  static StreamRequest request;
  return request;
}

} // namespace

// Every call returns the same shared instance, whose value is false and whose set flag is false.
// ToObject hands it out for each unset boolean, so unset values never allocate. The two functions
// below do the same for 0 and the empty string.
std::shared_ptr<MetaBool> MetaBool::New() {
  static const auto unset = std::make_shared<MetaBool>(false, false);
  return unset;
}

std::shared_ptr<MetaInt> MetaInt::New() {
  static const auto unset = std::make_shared<MetaInt>(0, false);
  return unset;
}

std::shared_ptr<MetaString> MetaString::New() {
  static const auto unset = std::make_shared<MetaString>("", false);
  return unset;
}

// MetaValue

MetaValue::MetaValue(const MetaObjectPtr& object) {
  Assign(object);
}

// Unchecked cast: valid only when the value holds an object, which Assign stores only for the
// Struct and List types.
const MetaStruct& MetaValue::AsStruct() const {
  return static_cast<const MetaStruct&>(*object_);
}

const MetaList& MetaValue::AsList() const {
  return static_cast<const MetaList&>(*object_);
}

// Drops any held object, so a slot that held a structure or list no longer keeps it alive once it
// is overwritten with a scalar.
void MetaValue::SetScalar(MetaType type, long number) {
  type_ = type;
  null_ = false;
  set_ = true;
  number_ = number;
  object_.reset();
}

void MetaValue::Assign(const char* text, std::size_t length) {
  SetScalar(String, 0);
  text_.assign(text, length);
}

void MetaValue::Assign(std::string&& text) {
  SetScalar(String, 0);
  text_ = std::move(text);
}

// Scalars are copied out of the object into number_ or text_. Structures and lists are kept by
// pointer, so later changes to them show through this value.
void MetaValue::Assign(const MetaObjectPtr& object) {
  if (!object) {
    *this = MetaValue();
    return;
  }
  type_ = object->GetType();
  null_ = false;
  // The set flag comes from the object, so assigning MetaInt::New() gives an Integer value that is
  // not set.
  set_ = object->IsSet();
  number_ = 0;
  text_.clear();
  object_.reset();
  switch (type_) {
  case Boolean:
    number_ = static_cast<const MetaBool&>(*object).GetValue() ? 1 : 0;
    break;
  case Integer:
    number_ = static_cast<const MetaInt&>(*object).GetValue();
    break;
  case String:
    text_ = static_cast<const MetaString&>(*object).GetValue();
    break;
  case Struct:
  case List:
    object_ = object;
    break;
  }
}

// The reverse of Assign. A set scalar is rebuilt as a new object, and an unset one comes back as
// the shared unset instance. A structure or list returns the very pointer it holds.
MetaObjectPtr MetaValue::ToObject() const {
  if (null_)
    return nullptr;
  switch (type_) {
  case Boolean:
    return set_ ? MetaBool::New(GetBool()) : MetaBool::New();
  case Integer:
    return set_ ? MetaInt::New(number_) : MetaInt::New();
  case String:
    return set_ ? MetaString::New(text_) : MetaString::New();
  case Struct:
  case List:
    break;
  }
  return object_;
}

// The member-wise copy already holds every scalar. Only the structure or list is shared, and
// cloning it lets the copy and the original change independently.
MetaValue MetaValue::Clone() const {
  MetaValue copy = *this;
  if (object_)
    copy.object_ = object_->Clone();
  return copy;
}

// MetaLayout

std::size_t MetaLayout::Find(const std::string& name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == name)
      return i;
  return npos;
}

const MetaLayout* MetaLayout::Root(const std::string& name) {
  // Never freed: structures may live until the process ends, and the
  // number of kinds is fixed by the code that makes them.
  static auto* roots = new std::unordered_map<std::string, std::unique_ptr<MetaLayout>>();
  // operator[] inserts an empty pointer on the first lookup of a name, and the next line fills it,
  // so every later call with that name returns the same layout.
  std::unique_ptr<MetaLayout>& root = (*roots)[name];
  if (!root)
    root = std::make_unique<MetaLayout>(name);
  return root.get();
}

// Layouts form a tree under each root, with one child per appended field name. Searching the
// children first means structures that set the same fields in the same order end on the same
// layout. Example: setting "a" then "b" on root "R" gives {a, b}, and a second "R" doing the same
// reuses it. Setting "b" then "a" gives a separate {b, a}.
const MetaLayout* MetaLayout::Extend(const std::string& name) const {
  for (const std::unique_ptr<MetaLayout>& longer : longer_)
    if (longer->fields_.back() == name)
      return longer.get();
  auto longer = std::make_unique<MetaLayout>(name_);
  longer->fields_.reserve(fields_.size() + 1);
  longer->fields_ = fields_;
  longer->fields_.push_back(name);
  longer->root_ = root_;
  // The root records the most fields any of its layouts has, and MetaStruct's constructor reserves
  // that many slots.
  root_->widest_ = std::max(root_->widest_, longer->fields_.size());
  longer_.push_back(std::move(longer));
  return longer_.back().get();
}

// MetaList

RowSink::~RowSink() = default;

// Only a list of structures whose element layout is the requested one, compared by address, takes
// the request. It then clears the request, so later lists with the same layout are not streamed.
MetaList::MetaList(MetaType type, MetaObjectPtr element)
    : type_(type), element_(std::move(element)) {
  StreamRequest& request = Request();
  if (request.layout && type_ == Struct && element_ && element_->GetType() == Struct &&
      &static_cast<const MetaStruct&>(*element_).GetLayout() == request.layout) {
    sink_ = request.sink;
    request = StreamRequest();
  }
}

MetaList::~MetaList() = default;

MetaObjectPtr MetaList::Clone() const {
  // Built through the constructor, so a clone made while a matching request is pending takes that
  // request. The source's sink and pending row are not copied.
  auto copy = std::make_shared<MetaList>(type_, element_ ? element_->Clone() : nullptr);
  copy->items_.reserve(items_.size());
  for (const MetaValue& item : items_)
    copy->items_.push_back(item.Clone());
  copy->count_ = count_;
  return copy;
}

void MetaList::Flush() {
  if (!pending_)
    return;
  // Taken first: a sink that throws leaves no row to hand over twice.
  MetaObjectPtr row = std::move(pending_);
  pending_.reset();
  sink_->Row(static_cast<const MetaStruct&>(*row));
}

// A streamed list holds back the newest row and hands over the one before it. A row therefore
// reaches the sink only when the next row is added or Flush is called, and until then the caller
// can still fill it through its pointer.
void MetaList::Add(MetaObjectPtr value) {
  if (sink_) {
    // A streamed list is a list of structures; anything else in it could
    // not be shown where it belongs.
    if (!value || value->GetType() != Struct)
      throw std::logic_error("a streamed list of structures takes structures only");
    Flush();
    pending_ = std::move(value);
  } else {
    // When the list is not streamed, a null pointer becomes a default MetaValue. count_ counts
    // rows either way, so it stays right while a streamed list's items_ is empty.
    items_.emplace_back(value);
  }
  ++count_;
}

void MetaList::Add(std::string value) {
  if (sink_)
    throw std::logic_error("a streamed list of structures takes structures only");
  items_.emplace_back(std::move(value));
  ++count_;
}

void MetaList::AddAll(const std::vector<std::string>& values) {
  items_.reserve(items_.size() + values.size());
  for (const std::string& value : values)
    Add(value);
}

void MetaList::AddAll(const std::vector<MetaObjectPtr>& values) {
  if (!sink_)
    items_.reserve(items_.size() + values.size());
  for (const MetaObjectPtr& value : values)
    Add(value);
}

void MetaList::Reserve(std::size_t count) {
  if (!sink_)
    items_.reserve(count);
}

// Saves the request in force and installs its own, and the destructor puts the saved one back, so
// streams nest like a stack. The layout is read now, so an element that gains fields later has a
// different layout that no list will match.
RowStream::RowStream(const MetaStruct& element, RowSink& sink)
    : layout_(Request().layout), sink_(Request().sink) {
  Request() = StreamRequest{&element.GetLayout(), &sink};
}

RowStream::~RowStream() {
  Request() = StreamRequest{layout_, sink_};
}

void MetaList::ItemsOfStreamedList() {
  throw std::logic_error("the rows of a streamed list are not kept: they went to the output as "
                         "they were added");
}

// MetaStruct

MetaStruct::MetaStruct(const std::string& name) : layout_(MetaLayout::Root(name)) {
  // One allocation for the fields of a structure of a known kind.
  values_.reserve(layout_->GetWidest());
}

// The copy constructor shares every held structure and list; each one is then replaced by its own
// clone.
MetaObjectPtr MetaStruct::Clone() const {
  auto copy = std::make_shared<MetaStruct>(*this);
  for (MetaValue& value : copy->values_)
    if (value.GetObject())
      value = value.Clone();
  return copy;
}

// values_[i] belongs to the layout's names[i]. A new name extends the layout and appends a slot,
// so both stay the same length. Example: a fresh structure that sets "a" then "b" gets slots 0 and
// 1.
MetaValue& MetaStruct::Slot(const std::string& name) {
  const std::vector<std::string>& names = layout_->GetFieldNames();
  for (std::size_t i = 0; i < values_.size(); ++i)
    if (names[i] == name)
      return values_[i];
  layout_ = layout_->Extend(name);
  return values_.emplace_back();
}

void MetaStruct::SetField(const std::string& name, const MetaObjectPtr& value) {
  Slot(name).Assign(value);
}

void MetaStruct::SetField(const std::string& name, const char* value) {
  // A null pointer is stored as an empty string rather than refused.
  if (value)
    Slot(name).Assign(value, std::char_traits<char>::length(value));
  else
    Slot(name).Assign(std::string());
}

void MetaStruct::SetField(const std::string& name, const std::string& value) {
  Slot(name).Assign(value);
}

void MetaStruct::SetField(const std::string& name, std::string&& value) {
  Slot(name).Assign(std::move(value));
}

void MetaStruct::SetField(const std::string& name, bool value) {
  Slot(name).Assign(value);
}

void MetaStruct::SetField(const std::string& name, int value) {
  Slot(name).Assign(static_cast<long>(value));
}

void MetaStruct::SetField(const std::string& name, long value) {
  Slot(name).Assign(value);
}

void MetaStruct::SetField(const std::string& name, const std::vector<std::string>& value) {
  auto list = MetaList::New(String);
  list->AddAll(value);
  Slot(name).Assign(MetaObjectPtr(std::move(list)));
}

const MetaValue* MetaStruct::GetField(const std::string& name) const {
  // Find's index is valid in values_ because Slot grows values_ in step with the layout's names.
  const std::size_t index = layout_->Find(name);
  return index == MetaLayout::npos ? nullptr : &values_[index];
}

} // namespace Fabrik::MetaObj
