/* jsurface: pictures between image surfaces and the places the system keeps them: resource files, the saved
   state of boxes in a patch, and paper.

   In a patch a picture travels as a message list: "surface", then one "part" per 250 bytes of its PNG data
   with each byte as a long holding its signed 8-bit value, then "surfacedone", the messages separated by ","
   symbols. A box appends the list to what it saves (kvo_binbuf_append_surface), replays it to itself when the
   patch is loaded (kvo_jsurface_replay), and rebuilds the picture from the messages it receives with a
   recorder. */
#ifndef KVO_JSURFACE_H
#define KVO_JSURFACE_H

#include "kvo.jxmlfile.h"
#include "kvo.print.h"

/* Data bytes per "part" message. */
#define JSURFACE_PART_BYTES 250
/* The print spool: overwritten by every print and never removed. */
#define JSURFACE_SPOOL_FOLDER "print"
#define JSURFACE_SPOOL_FILE "kvo-temp-print-spool.png"
/* Height of the caption band above a printed picture, in pixels. */
#define JSURFACE_CAPTION_BAND 16

KVO_C_BEGIN

/* ----- reading pictures ----- */
/* Where kvo_jsurface_read looks for a picture: the file as a PNG or JPEG, picture N of it as a resource file. */
#define JSURFACE_IMAGEFILE 1
#define JSURFACE_RESOURCEFILE 2
/* Why no picture came, beside the host's causes (HOST_PICTURE_...): no resource file holds picture N (the file
   is none, or it lacks the picture, or holds text or no data there). Nothing is posted for it: the caller says
   so. */
#define JSURFACE_NO_RESOURCE 100

/* Reads the file `name` (found in the folder of a path id) as a picture, the one way every box reads one: as an
   image file, and, when `ways` includes JSURFACE_RESOURCEFILE, `xml` is given and the file is no PNG or JPEG,
   picture `number` of it as a resource file (`verbose` posts the lookup warnings). Answers a new picture the
   caller owns, or 0 with the cause in *cause. Every cause but JSURFACE_NO_RESOURCE has had the host's text
   posted once, naming the file (a file that is neither a picture nor a resource file is told as no picture),
   so a box adds only a text of its own, and only for JSURFACE_NO_RESOURCE. */
t_jsurface *kvo_jsurface_read(t_jxmlfile *xml, short path, const char *name, long number, long ways, char verbose,
                              long *cause);
/* A picture from PNG or JPEG file data, `name` saying which in the text (0: the picture received): 0 with the
   host's cause in *cause, its text posted, when it is none. The data stays the caller's. */
t_jsurface *kvo_jsurface_from_data(const void *data, unsigned long size, const char *name, long *cause);
/* kvo_jsurface_from_data of a memory block holding resource `number` of the file the record has loaded, named in
   the text as the resource type, the number and the file; the block is freed. A block of no bytes (how the
   lists write a row without a picture) gives none with the cause HOST_PICTURE_EMPTY, its text posted. `cause`
   may be 0. */
t_jsurface *kvo_jsurface_from_resource(t_jxmlfile *xml, long number, void *block, long *cause);

/* ----- resource files ----- */
/* Loads the resource file (name in the folder of a path id) at once and decodes picture `number`: the
   element named by the second xmlpath symbol, with that "number", in the containers under the root. Answers a
   new surface the caller owns, or 0 when the file can't be loaded, the picture is missing, holds text or its
   bytes are no image (the host's text then says why, naming the picture and the file). With `verbose` the
   lookup warnings of the XML library are posted. `x` and `flag` are not consulted. */
t_jsurface *kvo_jsurface_load_from_xml_file(t_object *x, t_jxmlfile *xml, short path, const char *filename,
                                            long flag, long number, char verbose);

/* ----- the picture message list ----- */
/* Appends the message list of the surface's PNG data. A surface that can't be encoded gives a picture of no
   bytes ("surface" "," "surfacedone"). */
void kvo_binbuf_append_surface(t_binbuf *b, t_jsurface *s);
/* Replays the list a box saved under `key` of its dictionary (one or more pictures) to the box as messages,
   through a binbuf evaluated with the box as receiver. Host strings among the atoms stand for the symbols of
   their text. The whole list is checked first: a damaged one (a message other than the three, a "part" outside
   a picture or with a value that is not an integer, a picture without "surfacedone") is replayed not at all;
   its error is posted for the box and the answer is -1. Once the binbuf holds the list the key leaves the
   dictionary: the box saves its pictures from what it shows. While the box finishes the pictures replayed (its
   deferred work), the texts name each as the box's in its patch file ("the picture of kvo.imageframe in
   p.json"), and one of no bytes is told as empty. Answers 0 once replayed, or when the key holds nothing. */
long kvo_jsurface_replay(t_object *x, t_dictionary *d, t_symbol *key);

/* Receiving: a box keeps one recorder (all zero when idle) and calls these from its "surface", "part" and
   "surfacedone" work, on the main thread. */
typedef struct _jsurface_recorder {
    char recording; /* 1 between "surface" and the end of its picture */
    char damaged;   /* a "part" of this picture held a value that is not an integer */
    t_ptr data;     /* the bytes received, a block that grows as needed */
    long count;     /* bytes received */
} t_jsurface_recorder;
/* Ends the picture being received: answers 0 when none was being received, else 1 with the picture in *picture
   and the host's cause in *cause. A damaged list, or a picture of no bytes sent by a patch (a picture of
   nothing), gives no picture and the cause HOST_PICTURE_READ: nothing was there to read. One of no bytes that a
   patch file held gives the cause HOST_PICTURE_EMPTY, its text posted. Bytes the host read and refused give
   another cause, its text posted (naming the picture as kvo_jsurface_replay does, else as the picture
   received), and a box that shows a picture keeps the one it had. The bytes are released either way. */
long kvo_jsurface_record_finish(t_jsurface_recorder *r, t_jsurface **picture, long *cause);
/* Starts receiving a new picture. */
void kvo_jsurface_record_start(t_jsurface_recorder *r);
/* Takes the low 8 bits of each long as the next byte; ignored unless receiving. A value that is not an
   integer damages the picture, with an error posted for `owner` once per picture. */
void kvo_jsurface_record_part(t_jsurface_recorder *r, t_object *owner, long ac, t_atom *av);
/* Stops receiving and releases the bytes. */
void kvo_jsurface_record_stop(t_jsurface_recorder *r);

/* ----- paper ----- */
/* The picture below a 16-pixel band holding the caption ("Arial" 14, black, at 10, 14), written as the spool
   PNG at 1200 dots per inch and shown in a new native view of the picture's width and height + 16 that the
   caller frees; 0 when the spool can't be written or located. */
t_nativeview *kvo_jsurface_to_imageview(t_jsurface *s, t_symbol *caption);
/* Prints the picture with its caption: kvo_print's answer, or -2 when no view could be made. */
long kvo_jsurface_print(t_jsurface *s, t_symbol *caption);
/* Prints a view kvo_jsurface_to_imageview made and frees it: kvo_print's answer, or -2 for no view. An owner whose
   picture may change on another thread makes the view inside the critical region and prints it outside, so the
   print panel never holds the region. */
long kvo_jsurface_print_view(t_nativeview *view);

KVO_C_END

#endif
