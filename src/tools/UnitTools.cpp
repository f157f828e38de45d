// The Qt library of the tool windows needs one source of its own; every window
// adds its module in src/tools/CMakeLists.txt.
