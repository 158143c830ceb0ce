/* velm_event.h: the event text catalogue: the texts of the system log's event ids, per
 * language, in "/usr/velm/velmsdk/texts/<lang>/events". The catalogue is a sectioned file:
 * the text of event id X is the key "%lX" of X in the section "%lX" of X with its low 20
 * bits cleared (ids of one group share a section); "@1" to "@4" in a text stand for the
 * event's parameters 1 to 4. */
#ifndef VELM_EVENT_H
#define VELM_EVENT_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_EVENT_TEXT_DIR "/usr/velm/velmsdk/texts/"

/* The text of event `id` in the catalogue of `lang` (for example "enu") with "@1".."@4"
 * replaced by params[0..3] (a NULL params or NULL item reads as empty; a parameter's own
 * "@n" is not replaced again). On success *text is a new string (free it with free()) and
 * the result its length; 0 with *text NULL when the catalogue has no text for the id
 * (0x2000); -1 on failure (0x0D00 bad arguments, 0x0200 out of memory).
 * The last loaded section stays in memory for the next lookup (until the catalogue file
 * changes); an id missing from it is remembered as having no text. */
int VELMEventTextGet(const char* lang, unsigned long id, const char* const params[4], char** text);

#ifdef __cplusplus
}
#endif
#endif
