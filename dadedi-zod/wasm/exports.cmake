# zaza_engine_exports(<target>): adds the exported functions of the engine module and what they
# need to <target>. Used by the module itself (dadedi-zod/wasm) and by the native
# tools/wasm-parity, so both builds run the same code.
set(ZAZA_WASM_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zaza_engine_exports target)
  set(dir ${ZAZA_WASM_EXPORTS_DIR})
  target_sources(${target} PRIVATE ${dir}/buffers.cpp ${dir}/font_exports.cpp ${dir}/doc_exports.cpp
    ${dir}/doc_meta.cpp ${dir}/calc_exports.cpp ${dir}/chart_exports.cpp ${dir}/sheet_exports.cpp
    ${dir}/deck_exports.cpp ${dir}/raster_scale.cpp ${dir}/model_exports.cpp)
  target_include_directories(${target} PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE zaza_base zaza_zip zaza_text zaza_workbook zaza::json
    dadedi_zod_docx dadedi_zod_edit dadedi_zod_layout dadedi_zod_output dadedi_zod_calc dadedi_zod_chart
    dadedi_zod_sheet dadedi_zod_sheet_edit dadedi_zod_sheet_overlays dadedi_zod_pptx dadedi_zod_ydoc)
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
