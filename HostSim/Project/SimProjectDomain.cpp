/*
 * Implements the host's project and element calls as static functions over the simulated project
 * and fills two call tables with them. The functions carry no instance, so a call first goes
 * through Enter or EnterProject, which find the current host's domain, log the call and apply
 * planned faults; then it checks its arguments and works on the project or the progress window.
 * Results go out through pointers, and the return value is an error code, 0 on success. Reads of a
 * single element also pass through Lookup, which tells a deleted element from an unknown one.
 */
#include "HostSim/Project/SimProjectDomain.h"

#include "HostSim/Core/SimHost.h"

#include <algorithm>
#include <stdexcept>

namespace HostSim {
namespace {

// Translates the host's attribute type into the type name the model stores. An empty answer means
// the type is not supported, and the callers turn it into BadParameters.
std::string AttributeTypeName(API_AttrTypeID type) {
  switch (type) {
    case HostAttrType::Layer:
      return "Layer";
    case HostAttrType::Material:
      return "Surface";
    default:
      return "";
  }
}

// The type comes from the caller, who already has the host's value, so the stored name need not be
// translated back. Surface and layer fields are both copied whatever the type is.
void FillAttribute(const SimAttribute& from, API_AttrTypeID type, API_Attribute& to) {
  to.header.typeID = type;
  to.header.index = from.index;
  to.header.guid = from.guid;
  to.header.name = GS::UniString::FromUtf8(from.name);
  to.surfaceRed = from.red;
  to.surfaceGreen = from.green;
  to.surfaceBlue = from.blue;
  to.transparency = from.transparency;
  to.hidden = from.hidden;
  to.locked = from.locked;
}

}  // namespace

struct SimProjectCallsImpl {
  // Finds the current host's domain; planned is the code to answer when it returns null.
  static SimProjectDomain* Enter(const char* name, GSErrCode& planned) {
    // Without a current host there is no log to write to and no domain to answer, so this comes
    // before everything else.
    SimHost* host = SimHost::Current();
    if (host == nullptr) {
      planned = HostErr::NotAvailable;
      return nullptr;
    }
    // Logged ahead of the fault checks, so a call that is made to fail still shows up in the log.
    host->Log().Add(name);
    // A call from another thread is noted but goes on as usual.
    if (!host->Loop().IsMainThread()) host->NoteOffMainThreadCall(name);
    if (auto code = host->Faults().Take(name)) {
      planned = *code;
      return nullptr;
    }
    SimProjectDomain& domain = host->ProjectDomain();
    // This throws out of the call instead of answering a code, so planned does not matter on this
    // path.
    if (domain.faults_.TakeThrow(name)) throw std::runtime_error(std::string("simulated failure in ") + name);
    planned = HostErr::NoError;
    return &domain;
  }

  // As Enter, and a project must be open.
  static SimProjectDomain* EnterProject(const char* name, GSErrCode& planned) {
    // Enter runs first, so a planned fault wins over NoProject and the call is logged even when no
    // project is open.
    SimProjectDomain* d = Enter(name, planned);
    if (d != nullptr && !d->project_.IsOpen()) {
      planned = HostProjectErr::NoProject;
      return nullptr;
    }
    return d;
  }

  // Project domain.

  static GSErrCode GetProjectInfo(API_ProjectInfo* info) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getProjectInfo", err);
    if (d == nullptr) return err;
    // Arguments are checked after EnterProject, so a planned fault or a missing project is
    // reported ahead of a null pointer.
    if (info == nullptr) return HostProjectErr::BadParameters;
    const SimProject& p = d->project_;
    *info = API_ProjectInfo{};
    info->untitled = p.IsUntitled();
    info->teamwork = p.IsTeamwork();
    info->projectPath = GS::UniString::FromUtf8(p.Path());
    info->projectName = GS::UniString::FromUtf8(p.Name());
    info->modiStamp = p.ProjectStamp();
    return 0;
  }

  static GSErrCode GetStorySettings(API_StoryInfo* info) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getStorySettings", err);
    if (d == nullptr) return err;
    if (info == nullptr) return HostProjectErr::BadParameters;
    const SimModel& m = d->project_.Model();
    *info = API_StoryInfo{};
    // Sorts a copy, so the model's own story order stays as it is. Stories stored as 1, -1, 0 give
    // firstStory -1 and lastStory 1.
    std::vector<SimStory> stories = m.stories;
    std::sort(stories.begin(), stories.end(), [](const SimStory& a, const SimStory& b) { return a.index < b.index; });
    // With no stories, front and back would be undefined; the caller keeps the freshly reset info.
    if (stories.empty()) return 0;
    info->firstStory = stories.front().index;
    info->lastStory = stories.back().index;
    info->actStory = m.activeStory;
    for (const SimStory& s : stories) {
      info->data.push_back(API_StoryType{s.index, s.level, GS::UniString::FromUtf8(s.name)});
    }
    return 0;
  }

  static GSErrCode ChangeStory(const API_StoryCmdType* command) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("changeStory", err);
    if (d == nullptr) return err;
    SimModel& m = d->project_.Model();
    // Action 0 is the one action accepted, and the story has to exist, so activeStory is not set
    // to an index without a story.
    if (command == nullptr || command->action != 0 || m.Story(command->index) == nullptr) {
      return HostProjectErr::BadParameters;
    }
    m.activeStory = command->index;
    return 0;
  }

  static GSErrCode SaveProject(const API_FileSavePars* pars) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("saveProject", err);
    if (d == nullptr) return err;
    // No parameters means a plain save to the project's present file, which Save refuses for an
    // untitled project. With parameters the call becomes a save under the given path.
    if (pars == nullptr) return d->project_.Save();
    if (pars->fileTypeID != kHostFileTypeProject || pars->path.IsEmpty()) return HostProjectErr::BadParameters;
    return d->project_.SaveAs(pars->path.ToUtf8());
  }

  static GSErrCode OpenProject(const API_FileOpenPars* pars) {
    GSErrCode err = 0;
    // Uses Enter and not EnterProject, because a project can be opened when none is open yet.
    SimProjectDomain* d = Enter("openProject", err);
    if (d == nullptr) return err;
    if (pars == nullptr || pars->fileTypeID != kHostFileTypeProject || pars->path.IsEmpty()) {
      return HostProjectErr::BadParameters;
    }
    return d->project_.Open(pars->path.ToUtf8());
  }

  static GSErrCode OpenProgressWindow(const GS::UniString* title, std::int32_t, std::int32_t) {
    GSErrCode err = 0;
    SimProjectDomain* d = Enter("openProgressWindow", err);
    if (d == nullptr) return err;
    if (title == nullptr) return HostProjectErr::BadParameters;
    // There is one window per domain, so opening again replaces its title and resets phase and
    // value. The titles list keeps growing, which leaves a trace of the windows opened earlier.
    SimProgressWindow& w = d->progress_;
    w.open = true;
    w.title = title->ToUtf8();
    w.phase.clear();
    w.value = 0;
    w.titles.push_back(w.title);
    return 0;
  }

  static GSErrCode SetProgressPhase(const GS::UniString* text, std::int32_t maxValue, bool) {
    GSErrCode err = 0;
    SimProjectDomain* d = Enter("setProgressPhase", err);
    if (d == nullptr) return err;
    if (text == nullptr) return HostProjectErr::BadParameters;
    // A phase can be set only while the window is open; the text and the maximum stay as they were
    // otherwise.
    if (!d->progress_.open) return HostProjectErr::BadParameters;
    d->progress_.phase = text->ToUtf8();
    d->progress_.maxValue = maxValue;
    return 0;
  }

  static GSErrCode SetProgressValue(std::int32_t value) {
    GSErrCode err = 0;
    SimProjectDomain* d = Enter("setProgressValue", err);
    if (d == nullptr) return err;
    if (!d->progress_.open) return HostProjectErr::BadParameters;
    // The value is stored as given, without a check against maxValue.
    d->progress_.value = value;
    return 0;
  }

  static GSErrCode CheckProgressCancel() {
    GSErrCode err = 0;
    SimProjectDomain* d = Enter("checkProgressCancel", err);
    if (d == nullptr) return err;
    // Reading the request does not clear it, so asking again still answers Cancel;
    // CloseProgressWindow clears it. The window need not be open for this call.
    return d->progress_.cancelRequested ? HostProjectErr::Cancel : 0;
  }

  static GSErrCode CloseProgressWindow() {
    GSErrCode err = 0;
    SimProjectDomain* d = Enter("closeProgressWindow", err);
    if (d == nullptr) return err;
    d->progress_.open = false;
    d->progress_.cancelRequested = false;
    return 0;
  }

  static GSErrCode RunUndoableCommand(const GS::UniString* name, HostUndoableBody body, void* context) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("runUndoableCommand", err);
    if (d == nullptr) return err;
    if (name == nullptr || body == nullptr) return HostProjectErr::BadParameters;
    // Capturing by reference works because RunUndoable calls the body before it returns. The
    // body's code decides the outcome: anything but 0 takes the changes back.
    return d->project_.RunUndoable(name->ToUtf8(), [&] { return body(context); });
  }

  // Element domain.

  static GSErrCode GetElementList(const API_ElemType* type, std::vector<API_Guid>* out, std::uint32_t filterBits,
                                  const API_Guid*) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getElementList", err);
    if (d == nullptr) return err;
    if (type == nullptr || out == nullptr) return HostElemErr::BadParameters;
    SimModel& m = d->project_.Model();
    // Cleared before filling, so nothing from an earlier call mixes in.
    out->clear();
    for (const SimElement& e : m.elements) {
      // An element has to pass the type test and every filter bit that is set. With type All and
      // both bits set, a Text is left out by In3D even on a visible layer.
      if (type->typeID != HostElemType::All && e.type != type->typeID) continue;
      if ((filterBits & HostElemFilter::In3D) != 0 && !SimModel::Is3DType(e.type)) continue;
      if ((filterBits & HostElemFilter::OnVisibleLayer) != 0 && !m.OnVisibleLayer(e)) continue;
      out->push_back(e.guid);
    }
    // Elements chosen to vanish are deleted after the list is complete, so the caller still
    // receives their GUIDs and a later read answers Deleted. Deleting inside the loop above would
    // change the store while it is being walked.
    const std::vector<API_Guid> gone = d->faults_.TakeVanishing(*out);
    if (!gone.empty()) {
      m.Delete(gone);
      // This delete does not go through RunUndoable, which would otherwise move the project stamp
      // itself.
      d->project_.NoteChanged();
    }
    return 0;
  }

  // The element the reads name, or the code that says why there is none.
  static const SimElement* Lookup(SimProjectDomain& d, const API_Guid& guid, GSErrCode& code) {
    // A planned failure for this GUID comes first, so it applies whether or not the element
    // exists.
    if (auto failure = d.faults_.TakeHeaderFailure(guid)) {
      code = *failure;
      return nullptr;
    }
    // The const reference matters: it selects the const Find, while the other overload would make
    // an open record treat a plain read as a change.
    const SimModel& m = d.project_.Model();
    const SimElement* e = m.Find(guid);
    // The code is written only when there is no element, so callers look at it just after a null
    // answer.
    if (e == nullptr) code = m.deleted.count(guid) != 0 ? HostElemErr::Deleted : HostElemErr::BadId;
    return e;
  }

  // Shared by GetElementHeader and GetElement. It overwrites the GUID the caller asked with, so
  // Lookup has to read that first.
  static void FillHeader(const SimElement& e, API_Elem_Head& head) {
    head.type = API_ElemType{e.type, 0, API_Guid()};
    head.guid = e.guid;
    head.modiStamp = e.stamp;
    head.floorInd = e.floor;
    head.layer = e.layer;
    head.selected = e.selected;
  }

  static GSErrCode GetElementHeader(API_Elem_Head* head, std::uint32_t) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getElementHeader", err);
    if (d == nullptr) return err;
    if (head == nullptr) return HostElemErr::BadParameters;
    const SimElement* e = Lookup(*d, head->guid, err);
    if (e == nullptr) return err;
    FillHeader(*e, *head);
    return 0;
  }

  static GSErrCode GetElement(API_Element* element, std::uint32_t) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getElement", err);
    if (d == nullptr) return err;
    if (element == nullptr) return HostElemErr::BadParameters;
    const SimElement* e = Lookup(*d, element->header.guid, err);
    if (e == nullptr) return err;
    // Only the header and the owner are filled in; geometry is answered separately by
    // GetElementBounds.
    FillHeader(*e, element->header);
    element->owner = e->owner;
    return 0;
  }

  static GSErrCode GetElementBounds(const API_Guid* guid, API_Box3D* box) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getElementBounds", err);
    if (d == nullptr) return err;
    if (guid == nullptr || box == nullptr) return HostElemErr::BadParameters;
    const SimElement* e = Lookup(*d, *guid, err);
    if (e == nullptr) return err;
    *box = d->project_.Model().Bounds(*e);
    return 0;
  }

  static GSErrCode DeleteElements(const std::vector<API_Guid>* guids) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("deleteElements", err);
    if (d == nullptr) return err;
    if (guids == nullptr || guids->empty()) return HostElemErr::BadParameters;
    // Deleting is allowed only inside RunUndoable, whose record makes it possible to take the
    // delete back.
    if (!d->project_.InUndoable()) return HostElemErr::NeedsUndoScope;
    SimModel& m = d->project_.Model();
    // All or nothing: one unknown element refuses the whole delete.
    for (const API_Guid& guid : *guids) {
      // Uses elements.Find, so checking alone does not enter the elements into the open record. A
      // GUID listed twice passes, since Delete gathers into a set.
      if (m.elements.Find(guid) == nullptr) return m.deleted.count(guid) != 0 ? HostElemErr::Deleted : HostElemErr::BadId;
    }
    // Hosted elements go as well, so more may disappear than the caller listed.
    m.Delete(*guids);
    return 0;
  }

  static GSErrCode GetSelection(API_SelectionInfo* info, std::vector<API_Guid>* selected, bool onlyEditable, bool,
                                std::int32_t) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getSelection", err);
    if (d == nullptr) return err;
    if (info == nullptr) return HostElemErr::BadParameters;
    const SimModel& m = d->project_.Model();
    *info = API_SelectionInfo{};
    if (selected != nullptr) selected->clear();
    for (const SimElement& e : m.elements) {
      if (!e.selected) continue;
      const SimAttribute* layer = m.Attribute("Layer", e.layer);
      // An element whose layer is not found counts as editable.
      const bool editable = layer == nullptr || !layer->locked;
      // The counts cover the whole selection, while onlyEditable narrows the list alone. With
      // three selected, one of them on a locked layer, sel_nElem is 3 and sel_nElemEdit is 2; the
      // list holds two with onlyEditable and three without.
      ++info->sel_nElem;
      if (editable) ++info->sel_nElemEdit;
      if (selected != nullptr && (editable || !onlyEditable)) selected->push_back(e.guid);
    }
    info->typeID = info->sel_nElem > 0 ? 1 : 0;
    return 0;
  }

  static GSErrCode SearchAttributeByName(API_Attr_Head* head) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("searchAttributeByName", err);
    if (d == nullptr) return err;
    if (head == nullptr) return HostElemErr::BadParameters;
    const std::string type = AttributeTypeName(head->typeID);
    if (type.empty()) return HostElemErr::BadParameters;
    // The name has to match exactly, and the first attribute of that type with it wins.
    const SimAttribute* a = d->project_.Model().AttributeByName(type, head->name.ToUtf8());
    if (a == nullptr) return HostElemErr::BadId;
    // Just the index and the GUID are written; the type and name stay as the caller gave them.
    head->index = a->index;
    head->guid = a->guid;
    return 0;
  }

  static GSErrCode GetAttribute(API_Attribute* attribute) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getAttribute", err);
    if (d == nullptr) return err;
    if (attribute == nullptr) return HostElemErr::BadParameters;
    // The type is kept in a local, and the index is used for the lookup below, before the whole
    // struct is reset; afterwards neither could be read from it.
    const API_AttrTypeID typeID = attribute->header.typeID;
    const std::string type = AttributeTypeName(typeID);
    if (type.empty()) return HostElemErr::BadParameters;
    const SimAttribute* a = d->project_.Model().Attribute(type, attribute->header.index);
    if (a == nullptr) return HostElemErr::BadId;
    *attribute = API_Attribute{};
    FillAttribute(*a, typeID, *attribute);
    return 0;
  }

  static GSErrCode GetAttributes(API_AttrTypeID typeID, std::vector<API_Attribute>* out) {
    GSErrCode err = 0;
    SimProjectDomain* d = EnterProject("getAttributes", err);
    if (d == nullptr) return err;
    const std::string type = AttributeTypeName(typeID);
    // The list is checked together with the type, so a refused call leaves its contents alone.
    if (out == nullptr || type.empty()) return HostElemErr::BadParameters;
    out->clear();
    for (const SimAttribute& a : d->project_.Model().attributes) {
      if (a.type != type) continue;
      API_Attribute attribute;
      FillAttribute(a, typeID, attribute);
      out->push_back(std::move(attribute));
    }
    // The model keeps attributes in the order they were added, so they are sorted by index for the
    // caller.
    std::sort(out->begin(), out->end(),
              [](const API_Attribute& x, const API_Attribute& y) { return x.header.index < y.header.index; });
    return 0;
  }
};

// Fills both tables with the addresses of the static functions. They hold no pointer to this
// domain: a call made through them reaches the domain of whichever host is current at that moment.
SimProjectDomain::SimProjectDomain() {
  using I = SimProjectCallsImpl;
  projectCalls_.getProjectInfo = &I::GetProjectInfo;
  projectCalls_.getStorySettings = &I::GetStorySettings;
  projectCalls_.changeStory = &I::ChangeStory;
  projectCalls_.saveProject = &I::SaveProject;
  projectCalls_.openProject = &I::OpenProject;
  projectCalls_.openProgressWindow = &I::OpenProgressWindow;
  projectCalls_.setProgressPhase = &I::SetProgressPhase;
  projectCalls_.setProgressValue = &I::SetProgressValue;
  projectCalls_.checkProgressCancel = &I::CheckProgressCancel;
  projectCalls_.closeProgressWindow = &I::CloseProgressWindow;
  projectCalls_.runUndoableCommand = &I::RunUndoableCommand;

  elementCalls_.getElementList = &I::GetElementList;
  elementCalls_.getElementHeader = &I::GetElementHeader;
  elementCalls_.getElement = &I::GetElement;
  elementCalls_.getElementBounds = &I::GetElementBounds;
  elementCalls_.deleteElements = &I::DeleteElements;
  elementCalls_.getSelection = &I::GetSelection;
  elementCalls_.searchAttributeByName = &I::SearchAttributeByName;
  elementCalls_.getAttribute = &I::GetAttribute;
  elementCalls_.getAttributes = &I::GetAttributes;
}

}  // namespace HostSim
