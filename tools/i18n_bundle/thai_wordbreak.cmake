# Writes OUT: one word a line, from the trie TRIE as TRIETOOL lists it
# ("word<TAB>data" lines).
get_filename_component(dir ${TRIE} DIRECTORY)
get_filename_component(name ${TRIE} NAME_WE)
execute_process(COMMAND ${TRIETOOL} -p ${dir} ${name} list
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR listing STREQUAL "")
  message(FATAL_ERROR "trietool could not list ${TRIE}: ${err}")
endif()
string(REGEX REPLACE "\t[^\n]*" "" words "${listing}")
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(WRITE ${OUT}.tmp "# Thai words for dictionary line breaking, from ${name}\n${words}")
file(RENAME ${OUT}.tmp ${OUT})
