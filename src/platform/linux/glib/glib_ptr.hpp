#pragma once
// Owning pointers for GLib and GObject values.

#include <glib-object.h>

#include <memory>

namespace velto::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
struct ErrorFree {
    void operator()(GError* error) const noexcept {
        if (error != nullptr) g_error_free(error);
    }
};
struct Free {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct KeyFileFree {
    void operator()(GKeyFile* file) const noexcept {
        if (file != nullptr) g_key_file_free(file);
    }
};
struct StrvFree {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct VariantUnref {
    void operator()(GVariant* value) const noexcept {
        if (value != nullptr) g_variant_unref(value);
    }
};

template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, Free>;
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace velto::glib
