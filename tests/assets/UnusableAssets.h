// Model and picture files the game cannot use. Each is tried by the loader's own tests, and those
// that can take the place of a shipped file are tried by runs of the whole game as well, so both
// kinds of test read their cases from these lists.
#pragma once

#include "AssetPaths.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A file the game refuses with one error line naming the file and the reason.
struct UnusableAsset {
  std::string name;
  std::string file;                   // its file name; in the game, the shipped file it replaces
  std::optional<std::string> content; // nothing: there is no file at all
  std::string reason;                 // part of the error line after the path
  bool inTheGame = false;             // the game is also started with it in place of `file`
};

// Prints a case as its name in the list of tests.
inline void PrintTo(const UnusableAsset& asset, std::ostream* out) { *out << asset.name; }

// COLLADA text around a visual scene of `nodes`.
inline std::string colladaScene(const std::string& nodes) {
  return "<?xml version=\"1.0\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<library_visual_scenes><visual_scene id=\"Scene\">\n" +
         nodes +
         "</visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#Scene\"/></scene>\n</COLLADA>\n";
}

// COLLADA nodes nested `depth` deep.
inline std::string nestedNodes(int depth) {
  std::string nodes;
  for (int i = 0; i < depth; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
  for (int i = 0; i < depth; ++i) nodes += "</node>";
  return nodes;
}

// A text FBX file of empty models, one for each child named in the (child, parent) links, linked
// object to object by the links; the separator goes before each number of a link.
inline std::string fbxLinked(const std::vector<std::pair<int, int>>& links,
                             const std::string& separator) {
  std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                     "\tFBXVersion: 7400\n}\nObjects:  {\n";
  std::set<int> models;
  for (const auto& link : links) models.insert(link.first);
  for (int id : models) {
    text += "\tModel: " + std::to_string(id) + ", \"Model::n" + std::to_string(id) +
            "\", \"Null\" {\n\t}\n";
  }
  text += "}\nConnections:  {\n";
  for (const auto& [child, parent] : links) {
    text += "\tC: \"OO\"," + separator + std::to_string(child) + "," + separator +
            std::to_string(parent) + "\n";
  }
  return text + "}\n";
}

// Links of objects chained `depth` deep under the scene's root (id 0).
inline std::vector<std::pair<int, int>> fbxChain(int depth) {
  std::vector<std::pair<int, int>> links;
  for (int i = 1; i <= depth; ++i) links.emplace_back(i, i - 1);
  return links;
}

// Links of three objects connected in a loop below the root.
inline const std::vector<std::pair<int, int>> fbxLoop = {{1, 0}, {2, 1}, {3, 2}, {1, 3}};

// A COLLADA file whose visual scene is `nodes`, with one triangle, "triangle", that they can
// instance; without normals it reads fine but cannot be lit.
inline std::string colladaTriangleScene(const std::string& nodes, bool withNormals = true) {
  const std::string normalsSource = R"(
        <source id="normals">
          <float_array id="normals-array" count="3">0 0 1</float_array>
          <technique_common>
            <accessor source="#normals-array" count="1" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>)";
  const std::string triangles =
      withNormals ? R"(<triangles count="1">
          <input semantic="VERTEX" source="#vertices" offset="0"/>
          <input semantic="NORMAL" source="#normals" offset="1"/>
          <p>0 0 1 0 2 0</p>
        </triangles>)"
                  : R"(<triangles count="1"><input semantic="VERTEX" source="#vertices" offset="0"/><p>0 1 2</p></triangles>)";
  return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="triangle">
      <mesh>
        <source id="positions">
          <float_array id="positions-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
          <technique_common>
            <accessor source="#positions-array" count="3" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>)" +
         (withNormals ? normalsSource : std::string()) + R"(
        <vertices id="vertices"><input semantic="POSITION" source="#positions"/></vertices>
        )" + triangles + R"(
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
)" + nodes + R"(    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

// `count` nodes side by side, each instancing the triangle.
inline std::string nodesEachWithTheTriangle(int count) {
  std::string nodes;
  for (int i = 0; i < count; ++i) {
    nodes += "<node id=\"n" + std::to_string(i) + "\"><instance_geometry url=\"#triangle\"/></node>\n";
  }
  return nodes;
}

// One node instancing the triangle `count` times.
inline std::string nodeWithTheTriangleTimes(int count) {
  std::string nodes = "<node id=\"many\">";
  for (int i = 0; i < count; ++i) nodes += "<instance_geometry url=\"#triangle\"/>\n";
  return nodes + "</node>\n";
}

// Models the game cannot use; `file` is a shipped model's name below assets/models/ wherever
// the game is started with the case. Hostile files, from a modder or a broken download, would
// make the importer loop without end, overflow its stack, abort on its own assertion or take
// gigabytes: the importer runs in a child, whose end is reported.
inline std::vector<UnusableAsset> unusableModels() {
  const std::string crashed = "the model importer crashed (signal 11)";
  const std::string tooMuchMemory = "the model importer needed more than 1024 MiB";
  return {
      {"Missing", "missing.fbx", std::nullopt, "Unable to open file"},
      {"MissingShip", "ship.fbx", std::nullopt, "Unable to open file", true},
      {"MissingPirate", "Piratev4.fbx", std::nullopt, "Unable to open file", true},
      {"MissingBird", "bird_unrigged.dae", std::nullopt, "Unable to open file", true},
      {"MissingSword", "sword.fbx", std::nullopt, "Unable to open file", true},
      {"MissingWalkingAnimation", "walking_simple.fbx", std::nullopt, "Unable to open file", true},
      {"NotAModel", "garbage.fbx", "these are not the bytes of a model\n", ""},
      {"PirateNotAModel", "Piratev4.fbx", "no model in here\n", "", true},
      // Cut a few kilobytes in; a shipped file shorter than that stays whole, and the case then
      // fails on its outcome.
      {"TruncatedSword", "sword.fbx", committedAssetStart("models/sword.fbx", 3000), "FBX-Parser",
       true},
      {"MeshWithoutNormals", "flat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "has no normals"},
      {"BirdWithoutNormals", "bird_unrigged.dae",
       colladaTriangleScene("<node id=\"bird\"><instance_geometry url=\"#triangle\"/></node>\n", false),
       "mesh 0 (\"triangle\") has no normals", true},
      {"NoMeshes", "empty.obj", "# nothing but a comment\nv 0 0 0\n", ""},
      {"BirdWithAnIndexThatIsNoNumber", "bird_unrigged.dae",
       committedAssetWith("models/bird_unrigged.dae", "<p>0 1 2", "<p>0 one 2"), tooMuchMemory,
       true},
      {"ColladaNodeThatInstancesItself", "loop.dae",
       colladaScene("<node id=\"loop\"><instance_node url=\"#loop\"/></node>"), crashed},
      {"BirdThatInstancesItself", "bird_unrigged.dae",
       committedAssetWith("models/bird_unrigged.dae", "</node>",
                          "<node id=\"loop\"><instance_node url=\"#loop\"/></node></node>"),
       crashed, true},
      {"BirdThatInstancesItselfThroughACharacterReference", "bird_unrigged.dae",
       committedAssetWith("models/bird_unrigged.dae", "</node>",
                          "<node id=\"loop\"><instance_node url = \"&#35;loop\"/></node></node>"),
       crashed, true},
      {"ColladaNodesThatInstanceEachOther", "pair.dae",
       colladaScene("<node id=\"a\"><instance_node url=\"#b\"/></node>"
                    "<node id=\"b\"><instance_node url=\"#a\"/></node>"),
       crashed},
      {"ColladaNodesNestedTwentyThousandDeep", "deep.dae", colladaScene(nestedNodes(20000)),
       crashed},
      // The importer reads it; the game walks node trees recursively and refuses the depth.
      {"ColladaNodesNestedThreeHundredDeep", "deep300.dae", colladaScene(nestedNodes(300)),
       "its node tree is more than 256 levels deep"},
      {"PlayerWithASkinBeyondItsMesh", "walking_simple.fbx",
       committedAssetWith("models/walking_simple.fbx", "Indexes: *264 {\n\t\t\ta: 49,",
                          "Indexes: *264 {\n\t\t\ta: 99999,"),
       "the model importer crashed (signal 6)", true},
      {"FbxObjectsChainedTwentyThousandDeep", "deep.fbx", fbxLinked(fbxChain(20000), ""), crashed},
      {"PlayerNestedTwentyThousandDeep", "walking_simple.fbx", fbxLinked(fbxChain(20000), " "),
       crashed, true},
      {"FbxObjectsConnectedInALoop", "loop.fbx", fbxLinked(fbxLoop, ""), crashed},
      {"ShipConnectedInALoopOverSeveralLines", "ship.fbx", fbxLinked(fbxLoop, "\n\t\t"), crashed,
       true},
      // Each a few MiB: the game would make ten thousand objects of them.
      {"BirdOfTenThousandNodesEachWithAMesh", "bird_unrigged.dae",
       colladaTriangleScene(nodesEachWithTheTriangle(10000)),
       "it has more than 4096 nodes, more than a model may have", true},
      {"BirdOfOneNodeWithTenThousandMeshes", "bird_unrigged.dae",
       colladaTriangleScene(nodeWithTheTriangleTimes(10000)),
       "its nodes refer to meshes more than 256 times, more than a model may", true},
      // One rotation key of one bone at 4294967295 degrees: the importer would subdivide the turn
      // into billions of keys.
      {"PlayerWithAFourBillionDegreeTurn", "walking_simple.fbx",
       committedAssetWith("models/walking_simple.fbx", "KeyValueFloat: *17 {\n\t\t\ta: 0,",
                          "KeyValueFloat: *17 {\n\t\t\ta: 4294967295,", "AnimationCurve: 1000242,"),
       tooMuchMemory, true},
  };
}

// The start of a PNG file of `width` x `height` RGBA pixels: its signature and its header chunk,
// all a decoder reads to tell the size (no pixel data follows).
inline std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
  for (const std::uint32_t number : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(number >> shift);
  }
  return bytes + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0'); // then the CRC
}

// Pictures the game cannot use; `file` is a shipped picture's name below assets/textures/
// wherever the game is started with the case.
inline std::vector<UnusableAsset> unusablePictures() {
  const std::string cannotOpen = "can't fopen";
  const std::string winPicture = "youwin.png";
  const std::string shippedWinPicture = committedAssetText("textures/" + winPicture);
  return {
      {"Missing", "Missing.png", std::nullopt, cannotOpen},
      {"MissingFont", "64px_arial_black_bitmap_font_no_offset.png", std::nullopt, cannotOpen, true},
      {"MissingHealthBarFill", "healthbarInside.png", std::nullopt, cannotOpen, true},
      {"MissingHealthBarFrame", "healthbarOutside.png", std::nullopt, cannotOpen, true},
      {"MissingWinPicture", winPicture, std::nullopt, cannotOpen, true},
      {"NotAPicture", "NotAPicture.png", "plain text, not a PNG\n", "unknown image type"},
      {"WinPictureThatIsNoPicture", winPicture, "no picture in here\n", "unknown image type", true},
      // A PNG's signature and nothing after it.
      {"CutShort", "CutShort.png", "\x89PNG\r\n\x1a\n", ""},
      // Cut inside its last chunk: the decoder fails without a reason of its own.
      {"WinPictureCutShortAtItsEnd", winPicture,
       shippedWinPicture.substr(0, shippedWinPicture.size() - 12),
       "its picture data is cut short or damaged", true},
      // A few bytes that claim gigabytes of pixels: refused from the header, before decoding.
      {"WinPictureOfSixteenThousandSquarePixels", winPicture, pngHeader(16384, 16384),
       "16384 x 16384 pixels is more than the 16777216 pixels (4096 x 4096) a picture of the game "
       "may have",
       true},
      {"OnePixelRowOverTheCeiling", "wide.png", pngHeader(4096, 4097),
       "4096 x 4097 pixels is more than the 16777216 pixels"},
      // 65536 x 65536 is 2^32: a product in 32 bits would wrap to 0.
      {"SizeWhoseProductWrapsInThirtyTwoBits", "wrap.ppm", "P6\n65536 65536\n255\n",
       "65536 x 65536 pixels is more than the 16777216 pixels"},
  };
}
