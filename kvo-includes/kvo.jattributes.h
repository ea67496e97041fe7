/* jattributes: converters between one value a box keeps and the atoms of the host's attribute accessors.
   Getters answer the value as atoms the host provides (the caller's when there are enough); setters check the
   type of the first atom (or the four atoms of a colour) and store it, answering -2 when they refuse. */
#ifndef KVO_JATTRIBUTES_H
#define KVO_JATTRIBUTES_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* Getters: one atom, or four floats for a colour (red, green, blue, alpha). Answer 0, or the host's error
   when no atoms could be provided. */
t_max_err jattributes_getlong(long value, void *attr, long *ac, t_atom **av);
t_max_err jattributes_getfloat(double value, void *attr, long *ac, t_atom **av);
t_max_err jattributes_getsym(t_symbol *value, void *attr, long *ac, t_atom **av);
t_max_err jattributes_getjrgba(const t_jrgba *value, void *attr, long *ac, t_atom **av);

/* Setters: a long atom for the integer kinds (shorts and chars keep its low 16 and 8 bits), a float atom for
   a double, a symbol atom for a symbol. A colour takes four float atoms one by one: the components before a
   missing or wrong one stay stored. */
t_max_err jattributes_long(long *value, void *attr, long ac, t_atom *av);
t_max_err jattributes_short(short *value, void *attr, long ac, t_atom *av);
t_max_err jattributes_char(char *value, void *attr, long ac, t_atom *av);
t_max_err jattributes_float(double *value, void *attr, long ac, t_atom *av);
t_max_err jattributes_sym(t_symbol **value, void *attr, long ac, t_atom *av);
t_max_err jattributes_jrgba(t_jrgba *value, void *attr, long ac, t_atom *av);

KVO_C_END

#ifdef __cplusplus
#include <initializer_list>

/* One attribute-attribute as the host parses it: its name, type and value as text ("save", "long", "1"). */
struct t_jattributes_attrattr {
    const char *name, *type, *value;
};

/* Registers an attribute with its attribute-attributes, in the order given. */
inline void jattributes_addattr(t_class *c, void *attr, std::initializer_list<t_jattributes_attrattr> attrattrs)
{
    class_addattr(c, attr);
    const char *name = attr_getname(attr)->s_name;
    for (const t_jattributes_attrattr &a : attrattrs)
        class_attr_addattr_parse(c, name, a.name, gensym(a.type), 0, a.value);
}
#endif

#endif
