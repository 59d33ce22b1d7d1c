# Which of our libraries may link which: the dependency directions docs/architecture.md lists.
# The top-level CMakeLists checks the real link graph against them every time CMake configures,
# so a link that breaks them fails the build (and CI) before anything compiles.
# Names are given without the "folvia_" prefix.

# The base every other library may build on.
set(FOLVIA_BASE platform bytes audiofiles_toolkit platform_media platform_audio platform_mpris)
# Engines: no widgets.
set(FOLVIA_ENGINES ${FOLVIA_BASE} audiofiles store playlists cleanup import art tagedit browse playback
    widgets_format help sharing sharing_verbs mediaserver link sync)
# The model (app) uses every engine but the browse views' list models.
set(FOLVIA_MODEL_ENGINES ${FOLVIA_ENGINES})
list(REMOVE_ITEM FOLVIA_MODEL_ENGINES browse)

# folvia_allow(<library> <libraries it may link>...)
macro(folvia_allow library)
  set(FOLVIA_ALLOWED_${library} ${ARGN})
  list(APPEND FOLVIA_KNOWN ${library})
endmacro()

folvia_allow(platform)
folvia_allow(bytes)
folvia_allow(audiofiles_toolkit)
folvia_allow(platform_media bytes audiofiles_toolkit platform)
folvia_allow(platform_audio bytes audiofiles_toolkit platform platform_media)
folvia_allow(audiofiles ${FOLVIA_BASE})
folvia_allow(store ${FOLVIA_BASE} audiofiles)
folvia_allow(playlists ${FOLVIA_BASE} audiofiles store)
# Fixes carry an album's saved picture and art state to the album's new name.
folvia_allow(cleanup ${FOLVIA_BASE} audiofiles store art playlists)
folvia_allow(import ${FOLVIA_BASE} audiofiles store cleanup playlists art)
folvia_allow(art ${FOLVIA_BASE} audiofiles store)
folvia_allow(tagedit ${FOLVIA_BASE} audiofiles store cleanup art widgets_format)
folvia_allow(playback ${FOLVIA_BASE} audiofiles store)
# Publishes the player on the session bus through an interface of its own, which the model
# adapts the player to: it needs nothing of the player's engine.
folvia_allow(platform_mpris platform)
folvia_allow(widgets_format ${FOLVIA_BASE} store)
folvia_allow(browse ${FOLVIA_BASE} audiofiles store widgets_format)
# The help topics and the shown topic: constant tables, nothing of ours below them.
folvia_allow(help)
# The administrator helper's verbs: the helper runs as root and links nothing else of ours.
folvia_allow(sharing_verbs)
# Sharing the music folder, Sonos players and the M4A repair.
folvia_allow(sharing ${FOLVIA_BASE} audiofiles store sharing_verbs)
# Phone sync: manifests, their storage, the sync preview and the quarantine's records.
folvia_allow(sync ${FOLVIA_BASE} audiofiles store playlists cleanup import art link)
# The media server: serves the library to UPnP players; reads the store and the art folder.
folvia_allow(mediaserver ${FOLVIA_BASE} audiofiles store art playlists)
# The phone link: frames, messages, pairing, the TLS listener and file transfer.
folvia_allow(link ${FOLVIA_BASE} audiofiles store)
# The companion app's stand-in (folvia-phone and the link's tests).
folvia_allow(link_standin ${FOLVIA_BASE} audiofiles store link)
# The model owns every service.
folvia_allow(app ${FOLVIA_MODEL_ENGINES})
# Shared by every subsystem's views, so below all of them; they take what they show, not the model.
folvia_allow(widgets ${FOLVIA_ENGINES})
# The program's one list of every subsystem's views: the only library that links them all.
folvia_allow(app_views ALL)
# Every <subsystem>_ui not named above: widgets, the model and engines, never another view library.
set(FOLVIA_ALLOWED_VIEWS ${FOLVIA_ENGINES} app widgets)

# Checks `edges` (a list of "from>to" names) against the rules and for cycles; stops the
# configure with every broken rule named.
function(folvia_check_edges edges)
  set(errors "")
  set(nodes "")
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    list(APPEND nodes ${from} ${to})
    if(from IN_LIST FOLVIA_KNOWN)
      set(allowed ${FOLVIA_ALLOWED_${from}})
    elseif(from MATCHES "_ui$")
      set(allowed ${FOLVIA_ALLOWED_VIEWS})
    else()
      list(APPEND errors "folvia_${from} is not in cmake/Dependencies.cmake: add it with the libraries it may link, and its line in docs/architecture.md")
      continue()
    endif()
    if(NOT "ALL" IN_LIST allowed AND NOT to IN_LIST allowed)
      list(APPEND errors "folvia_${from} may not link folvia_${to}")
    endif()
  endforeach()

  # A cycle: strip libraries that link nothing left, or that nothing left links, until none
  # can go; what stays lies on a cycle.
  list(REMOVE_DUPLICATES nodes)
  set(left ${nodes})
  set(removed TRUE)
  while(removed)
    set(removed FALSE)
    foreach(node IN LISTS left)
      set(links_out FALSE)
      set(links_in FALSE)
      foreach(edge IN LISTS edges)
        string(REPLACE ">" ";" pair "${edge}")
        list(GET pair 0 from)
        list(GET pair 1 to)
        if(from STREQUAL node AND to IN_LIST left)
          set(links_out TRUE)
        endif()
        if(to STREQUAL node AND from IN_LIST left)
          set(links_in TRUE)
        endif()
      endforeach()
      if(NOT links_out OR NOT links_in)
        list(REMOVE_ITEM left ${node})
        set(removed TRUE)
      endif()
    endforeach()
  endwhile()
  if(left)
    list(JOIN left ", folvia_" cycle)
    list(APPEND errors "the links form a cycle through folvia_${cycle}")
  endif()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Library links break the allowed dependency directions (docs/architecture.md):\n  ${text}")
  endif()
endfunction()

# The links between our own libraries as "from>to" names, read from every library target.
function(folvia_collect_edges directory out)
  set(edges "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # Object libraries are parts of another (the compiled-in resources of qt_add_resources).
    if(NOT target MATCHES "^folvia_" OR NOT type MATCHES "LIBRARY$" OR type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    string(REGEX REPLACE "^folvia_" "" from ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      if(link MATCHES "^folvia_(.+)$" AND TARGET ${link})
        set(name ${CMAKE_MATCH_1})
        get_target_property(linked_type ${link} TYPE)
        if(NOT linked_type STREQUAL "OBJECT_LIBRARY")
          list(APPEND edges "${from}>${name}")
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    folvia_collect_edges(${child} child_edges)
    list(APPEND edges ${child_edges})
  endforeach()
  list(REMOVE_DUPLICATES edges)
  set(${out} ${edges} PARENT_SCOPE)
endfunction()

# Checks the libraries under src/.
function(folvia_check_dependencies)
  folvia_collect_edges(${PROJECT_SOURCE_DIR}/src edges)
  folvia_check_edges("${edges}")
endfunction()
