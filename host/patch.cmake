# Patch files are JSON, read and written with nlohmann-json (header only).
find_package(nlohmann_json 3.9 REQUIRED)
target_link_libraries(kvohost PRIVATE nlohmann_json::nlohmann_json)
