#include "runner/system/keymap_x11.h"

#include <array>

namespace kelo::runner {

namespace {

// Virtual key code -> Linux input key code (KEY_*). Positions, not symbols: the
// X keyboard layout decides what each key types, as the host's layout does.
constexpr std::array<std::uint16_t, 128> kLinuxKey = [] {
  std::array<std::uint16_t, 128> t{};
  const std::uint16_t pairs[][2] = {
      {0, 30},    {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   {6, 44},   {7, 45},   {8, 46},
      {9, 47},    {10, 86},  {11, 48},  {12, 16},  {13, 17},  {14, 18},  {15, 19},  {16, 21},  {17, 20},
      {18, 2},    {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},   {24, 13},  {25, 10},  {26, 8},
      {27, 12},   {28, 9},   {29, 11},  {30, 27},  {31, 24},  {32, 22},  {33, 26},  {34, 23},  {35, 25},
      {36, 28},   {37, 38},  {38, 36},  {39, 40},  {40, 37},  {41, 39},  {42, 43},  {43, 51},  {44, 53},
      {45, 49},   {46, 50},  {47, 52},  {48, 15},  {49, 57},  {50, 41},  {51, 14},  {53, 1},   {54, 126},
      {55, 125},  {56, 42},  {57, 58},  {58, 56},  {59, 29},  {60, 54},  {61, 100}, {62, 97},  {65, 83},
      {67, 55},   {69, 78},  {71, 69},  {75, 98},  {76, 96},  {78, 74},  {82, 82},  {83, 79},  {84, 80},
      {85, 81},   {86, 75},  {87, 76},  {88, 77},  {89, 71},  {91, 72},  {92, 73},  {96, 63},  {97, 64},
      {98, 65},   {99, 61},  {100, 66}, {101, 67}, {103, 87}, {109, 68}, {111, 88}, {114, 110}, {115, 102},
      {116, 104}, {117, 111}, {118, 62}, {119, 107}, {120, 60}, {121, 109}, {122, 59}, {123, 105}, {124, 106},
      {125, 108}, {126, 103},
  };
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}();

}  // namespace

unsigned int xKeycodeForVirtualKey(std::uint16_t virtualKey) {
  if (virtualKey >= kLinuxKey.size() || kLinuxKey[virtualKey] == 0) return 0;
  return kLinuxKey[virtualKey] + 8u;
}

}  // namespace kelo::runner
