cmake_minimum_required(VERSION 3.25)
# Which folder's code may include which: run by the build (target
# layer_rules), so that an include across a layer fails the build even where
# linking alone would let it pass (two folders of one library).
#
#   folder          may not include
set(rules
  "base/"          "app/|engine/|rtc/|runner/|server/|x11/"
  "x11/"           "app/|engine/|rtc/|runner/|server/"
  "engine/"        "app/|rtc/|runner/|server/|x11/"
  "rtc/"           "app/|engine/|runner/|server/"
  "app/platform/"  "app/core/|app/ui/|runner/|server/|x11/"
  "app/core/"      "app/ui/|runner/|server/|x11/"
  # Rooms of the session core: the sessions sit on top and may use every other
  # room; the rooms below them know no session and nothing above themselves.
  "app/core/clock/"      "app/core/(account|files|identity|lan|protocol|recents|session|signalling|system)/"
  "app/core/protocol/"   "app/core/(account|files|identity|lan|recents|session|signalling|system)/"
  "app/core/files/"      "app/core/(account|identity|lan|recents|session|signalling|system)/"
  "app/core/signalling/" "app/core/(account|files|identity|lan|recents|session|system)/"
  "app/core/identity/"   "app/core/(account|files|lan|recents|session|system)/"
  "app/core/account/"    "app/core/(files|lan|recents|session|system)/"
  "app/core/lan/"        "app/core/(account|files|identity|recents|session|signalling|system)/"
  "app/core/recents/"    "app/core/(account|files|identity|lan|session|signalling|system)/"
  "app/core/system/"     "app/core/(account|files|identity|lan|recents|session|signalling)/"
  "app/ui/"        "runner/|server/|x11/"
  "runner/"        "app/|rtc/|server/"
  "server/"        "app/|base/|engine/|rtc/|runner/|x11/"
)
# The program's main() joins the layers and may include any of them.
set(joins "runner/main.cpp")
set(broken "")
list(LENGTH rules count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET rules ${i} folder)
  list(GET rules ${j} pattern)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}*.h" "${SOURCE_DIR}/${folder}*.cpp")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
    if(rel IN_LIST joins)
      continue()
    endif()
    file(STRINGS "${f}" includes REGEX "^#include \"(${pattern})")
    foreach(line ${includes})
      string(APPEND broken "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "includes across layers (see cmake/check_layers.cmake):\n${broken}")
endif()
