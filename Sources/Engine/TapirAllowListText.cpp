/*
 * Supplies the allow-list document as one JSON string, which TapirAllowList::Instance parses.
 * ParseTapirAllowList takes tapirVersion, jsonApiNames, elementIdKeys, hostIdKeys, write, read and
 * blocked from it, and each of these must be present even when it is empty, as jsonApiNames is.
 * The compiler sees only a string, so mistakes in the JSON show up at run time on first use: a
 * single malformed entry leaves the whole record with ok false. After an edit here, parse the full
 * text and look at ok and error.
 */
#include "Engine/TapirAllowList.h"

namespace Korvane::CadV2 {

// The one allow-list document. Everything not named under "write" or "read" is refused, and
// the "blocked" groups give the reason for the names that must never run. The keys "schema",
// "source", "api" and "fixtures" are for the people who maintain the list; the add-on skips them.
const std::string& TapirAllowListText() {
  // The ALLOW delimiter is needed because the text holds a closing parenthesis directly before a
  // quote, after tag v1.8.0, which would end a raw string without one. A name may stand in one
  // list only: to become a write command, SaveProject would also have to leave files_and_process,
  // or parsing ends with "SaveProject is listed twice". An effect outside kAllowListEffects, such
  // as "modify", is refused as a malformed write entry. ChangeSelectionOfElements is the one read
  // entry with query false, so IsRead accepts it and IsQueryRead does not.
  static const std::string text = R"ALLOW({
  "schema": "korvane-tapir-allow/1",
  "tapirVersion": "1.8.0",
  "source": {
    "definitions": "Tapir 1.8.0 published command definitions (command-definitions.json, tag v1.8.0)",
    "definitionsSha256": "5c39fd2897cd68ee4b3262042522fe0620daaabfe13718503f5abb32a7b13b02",
    "apx": "Tapir 1.8.0 add-on files for Archicad 29 and Archicad 30",
    "apxSha256": "recorded by the maintainers with the release of the Archicad 29 add-on file",
    "apxSha256AC30": "recorded by the maintainers with the release of the Archicad 30 add-on file",
    "apxNameScan": "the 51 write and read names are checked against both add-on files and the definitions before each release",
    "previous": "the list for Tapir 1.7.0 had the same 51 names; every input valid for 1.7.0 stays valid for 1.8.0",
    "rule": "every listed name is in both the definitions and the pinned add-on's strings; any other name is blocked"
  },
  "api": "tapir",
  "jsonApiNames": [],
  "elementIdKeys": ["elementId", "ownerWallId", "ownerElementId"],
  "hostIdKeys": ["ownerWallId", "ownerElementId"],
  "write": [
    {"name": "CreateWalls", "effect": "create"},
    {"name": "CreateSlabs", "effect": "create"},
    {"name": "CreateRoofs", "effect": "create"},
    {"name": "CreateColumns", "effect": "create"},
    {"name": "CreateBeams", "effect": "create"},
    {"name": "CreateDoors", "effect": "create"},
    {"name": "CreateWindows", "effect": "create"},
    {"name": "CreateOpenings", "effect": "create"},
    {"name": "CreateObjects", "effect": "create"},
    {"name": "CreateZones", "effect": "create"},
    {"name": "CreateMeshes", "effect": "create"},
    {"name": "CreateStairs", "effect": "create"},
    {"name": "CreateLayers", "effect": "attributes"},
    {"name": "ModifyWalls", "effect": "change"},
    {"name": "ModifySlabs", "effect": "change"},
    {"name": "ModifyRoofs", "effect": "change"},
    {"name": "ModifyColumns", "effect": "change"},
    {"name": "ModifyBeams", "effect": "change"},
    {"name": "ModifyDoors", "effect": "change"},
    {"name": "ModifyWindows", "effect": "change"},
    {"name": "ModifyObjects", "effect": "change"},
    {"name": "ModifyMeshes", "effect": "change"},
    {"name": "ModifyMorphs", "effect": "change"},
    {"name": "ModifyLamps", "effect": "change"},
    {"name": "ModifyTexts", "effect": "change"},
    {"name": "ModifyLabels", "effect": "change"},
    {"name": "MoveElements", "effect": "change"},
    {"name": "RotateElements", "effect": "change"},
    {"name": "DeleteElements", "effect": "delete"},
    {"name": "SetDetailsOfElements", "effect": "change"},
    {"name": "SetGDLParametersOfElements", "effect": "change"},
    {"name": "SetPropertyValuesOfElements", "effect": "items"},
    {"name": "SetClassificationsOfElements", "effect": "items"}
  ],
  "read": [
    {"name": "GetAddOnVersion", "query": true},
    {"name": "GetAllElements", "query": true},
    {"name": "GetElementsByType", "query": true},
    {"name": "GetSelectedElements", "query": true},
    {"name": "FilterElements", "query": true},
    {"name": "Get3DBoundingBoxes", "query": true},
    {"name": "GetDetailsOfElements", "query": true},
    {"name": "GetGDLParametersOfElements", "query": true},
    {"name": "GetPropertyValuesOfElements", "query": true},
    {"name": "GetClassificationsOfElements", "query": true},
    {"name": "GetConnectedElements", "query": true},
    {"name": "GetElementsOfGroups", "query": true},
    {"name": "GetSubelementsOfHierarchicalElements", "query": true},
    {"name": "GetStories", "query": true},
    {"name": "GetLayers", "query": true},
    {"name": "GetAttributesByType", "query": true},
    {"name": "GetZoneBoundaries", "query": true},
    {"name": "ChangeSelectionOfElements", "query": false}
  ],
  "blocked": {
    "files_and_process": ["OpenProject", "CloseProject", "SaveProject", "SaveAsModuleFile", "SaveProjectAsArchive", "QuitArchicad", "PrintView", "IFCFileOperation", "GenerateDocumentation"],
    "libraries": ["GetLibraries", "ReloadLibraries", "AddFilesToEmbeddedLibrary", "DeleteEmbeddedLibraryItems", "SetLibraries", "AddLibraries", "GetAvailableLibraryParts"],
    "hotlinks": ["GetHotlinks", "CreateHotlinkNodes", "CreateHotlinkInstances", "ChangeHotlinkInstances"],
    "favorites": ["GetFavoritesByType", "GetFavoritePreviewImage", "ApplyFavoritesToElementDefaults", "CreateFavoritesFromElements", "ImportFavorites", "ExportFavorites", "ApplyFavoritesToElements", "UpdateFavoritesFromElements", "RenameFavorites", "DeleteFavorites"],
    "bcf_and_issues": ["CreateIssue", "DeleteIssue", "GetIssues", "AddCommentToIssue", "GetCommentsFromIssue", "AttachElementsToIssue", "DetachElementsFromIssue", "GetElementsAttachedToIssue", "ExportIssuesToBCF", "ImportIssuesFromBCF"],
    "teamwork": ["TeamworkSend", "TeamworkReceive", "ReserveElements", "ReleaseElements"],
    "navigator_and_publishing": ["PublishPublisherSet", "UpdateDrawings", "GetDatabaseIdFromNavigatorItemId", "CreateDetails", "CreateWorksheets", "CreateLayout", "CreateLayoutSubset", "CreateDrawings", "ChangeDrawingLink", "GetLayoutSettings", "SetLayoutSettings", "GetLayoutCustomScheme", "GetModelViewOptions", "GetViewSettings", "SetViewSettings", "GetView2DTransformations", "SetViewRotation", "CloneProjectMapItemToViewMap", "CreateViewsInViewMap", "CreateViewMapFolder", "Set3DCutPlanes", "FitInWindow", "CreateSections", "CreateInteriorElevations", "MoveNavigatorItem", "RenameNavigatorItem", "DeleteNavigatorItems", "GetNavigatorItemTree"],
    "project_wide_changes": ["SetStories", "SetGeoLocation", "SetProjectInfoField", "CreateProjectInfoFields", "DeleteProjectInfoFields", "DeleteAttributes", "DeleteClassificationSystems", "DeleteClassificationItems"],
    "design_options": ["GetDesignOptions", "GetDesignOptionSets", "GetDesignOptionCombinations", "GetElementsOfDesignOptions", "GetDesignOptionForElements", "CreateDesignOptionSets", "CreateDesignOptions", "CreateDesignOptionCombinations", "SetActiveDesignOptionsInCombinations", "MoveElementsToDesignOptions", "MoveDesignOptionsToAnotherSet"],
    "ui_and_network": ["ShowAlert", "GetPointFromUser", "ShowScriptUI", "GetScriptUIResult", "SetElementNotificationClient", "RemoveElementNotificationClient", "AddElementNotificationClient"],
    "images": ["GetElementPreviewImage", "GetRoomImage", "GetProfileAttributePreview"],
    "json_addon_command": ["API.ExecuteAddOnCommand"]
  },
  "fixtures": {"blocked": "SaveProject", "capture-in-code": "GetElementPreviewImage"}
}
)ALLOW";
  // The string is built on the first call and lives until static objects are destroyed, so callers
  // may keep the reference until then. The parser copies names, effects and groups into its own
  // strings, so its record does not point back into this text. The literal ends with a line break
  // after the last brace, which JSON allows as white space.
  return text;
}

}  // namespace Korvane::CadV2
