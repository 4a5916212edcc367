# zaza_engine_exports(<target>): adds the exported functions of the engine module and what they
# need to <target>. Used by the module itself (dadedi-zod/wasm) and by the native
# tools/wasm-parity, so both builds run the same code. Exports of a library that does not exist
# yet are left out.
set(ZAZA_WASM_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zaza_engine_exports target)
  set(dir ${ZAZA_WASM_EXPORTS_DIR})
  target_sources(${target} PRIVATE ${dir}/exports.cpp ${dir}/text_png.cpp ${dir}/png_encode.c
    ${dir}/icu_exports.cpp)
  target_include_directories(${target} PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE zaza_base zaza::fmt zaza::harfbuzz zaza::cairo zaza::png
    zaza::zlib zaza::icu)
  if(TARGET zaza_zip)
    target_sources(${target} PRIVATE ${dir}/zip_exports.cpp)
    target_link_libraries(${target} PRIVATE zaza_zip)
    target_compile_definitions(${target} PRIVATE ZZ_HAVE_ZIP=1)
  endif()
  if(TARGET zaza_xml)
    target_sources(${target} PRIVATE ${dir}/xml_exports.cpp)
    target_link_libraries(${target} PRIVATE zaza_xml)
    target_compile_definitions(${target} PRIVATE ZZ_HAVE_XML=1)
  endif()
  if(TARGET dadedi_zod_output)
    target_sources(${target} PRIVATE ${dir}/para_png.cpp ${dir}/layout_exports.cpp)
    target_link_libraries(${target} PRIVATE dadedi_zod_output dadedi_zod_layout)
    target_compile_definitions(${target} PRIVATE ZZ_HAVE_LAYOUT=1)
  endif()
endfunction()

# zaza_engine_libraries(<var>): every static library defined under platform/, vuzudizuv/ and
# dadedi-zod/src/ so far, so a library joins the module as soon as its folder exists.
function(zaza_engine_libraries var)
  set(found "")
  set(queue ${CMAKE_SOURCE_DIR})
  while(queue)
    list(POP_FRONT queue d)
    get_property(subs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND queue ${subs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    if(rel MATCHES "^(platform|vuzudizuv|dadedi-zod/src)/")
      get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          list(APPEND found ${t})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
