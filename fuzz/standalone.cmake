# Adds the fuzz targets to a build of the tree whose top-level CMakeLists.txt
# does not add fuzz/ yet: pass -DCMAKE_PROJECT_INCLUDE=<this file>. The
# include is deferred to the end of the top-level file, when the libraries
# exist (a deferred call may not add a subdirectory, so the file is included).
# The path is expanded now: a deferred call expands its arguments when it runs.
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL include [[${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt]])")
