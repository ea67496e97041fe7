// The print service stand-in and the native image views handed to it. A job renders what its view shows
// into a page; the page and its title go to the print folder (when one is set) and the job to the
// transcript. Failures can be scripted, so boxes can be tested on their failure texts.
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "../graphics/gfx.h"
#include "internal.h"
#include "kvo/files.h"
#include "kvo/hostview.h"
#include "kvo/ui.h"

struct _nativeview {
    std::string image; // POSIX path of the file it shows
    t_jsurface *picture;
    double width;
    double height;
    std::string title;
};

namespace {

struct Job {
    std::string title, image, page;
    long width, height, result;
    t_host_print_job rec;
};

struct PrintService {
    std::mutex lock;
    std::set<t_nativeview *> views; // live views, so a stale pointer is refused
    std::string folder;             // "" : pages only in the transcript
    long pages = 0;                 // written to the folder since it was set
    long failures = 0;              // scripted failures still to come
    std::deque<Job> jobs;           // a deque keeps the records in place as it grows
};

PrintService &service()
{
    static PrintService *s = new PrintService;
    return *s;
}

// What the view shows, as a page of its frame's size.
t_jsurface *render_page(const t_nativeview *v)
{
    long w = (long)v->width, h = (long)v->height;
    t_jsurface *page = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = page ? jgraphics_create(page) : nullptr;
    if (!g) {
        jgraphics_surface_destroy(page);
        return nullptr;
    }
    t_rect src = {0, 0, (double)jgraphics_image_surface_get_width(v->picture),
                  (double)jgraphics_image_surface_get_height(v->picture)};
    t_rect dst = {0, 0, (double)w, (double)h};
    jgraphics_image_surface_draw(g, v->picture, src, dst);
    jgraphics_destroy(g);
    return page;
}

bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    return (bool)f;
}

// Prints the page into the print folder; answers the page's path ("" without a folder) or fails.
bool put_page(PrintService &s, const t_nativeview *v, std::string &page)
{
    page.clear();
    if (s.folder.empty())
        return true;
    t_jsurface *rendered = render_page(v);
    if (!rendered)
        return false;
    std::string base = s.folder + "/print-" + std::to_string(s.pages + 1);
    bool ok = host_surface_write_png(rendered, (base + ".png").c_str(), 0) == MAX_ERR_NONE &&
              write_text(base + ".txt", v->title);
    jgraphics_surface_destroy(rendered);
    if (!ok)
        return false;
    s.pages++;
    page = base + ".png";
    return true;
}

} // namespace

t_nativeview *nativeview_image_new(const char *posixpath, double width, double height, const char *title)
{
    if (!posixpath || !(width >= 1) || !(height >= 1))
        return nullptr;
    // A page larger than one picture the printer takes is refused whole, with its size and the limit, before
    // it is read.
    unsigned long w, h;
    if (kvo_gfx::picture_file_size(posixpath, &w, &h) &&
        (w > (unsigned long)kvo_gfx::IMAGE_MAX || h > (unsigned long)kvo_gfx::IMAGE_MAX)) {
        error("print: a page of %lu by %lu pixels is larger than the printer takes (%ld by %ld at most)", w, h,
              kvo_gfx::IMAGE_MAX, kvo_gfx::IMAGE_MAX);
        return nullptr;
    }
    t_jsurface *picture = host_surface_read_file(posixpath);
    if (!picture)
        return nullptr;
    t_nativeview *v = new t_nativeview{posixpath, picture, width, height, title ? title : ""};
    std::lock_guard<std::mutex> g(service().lock);
    service().views.insert(v);
    return v;
}

void nativeview_free(t_nativeview *v)
{
    {
        std::lock_guard<std::mutex> g(service().lock);
        if (!service().views.erase(v))
            return;
    }
    jgraphics_surface_destroy(v->picture);
    delete v;
}

long print_operation_run(t_nativeview *v)
{
    PrintService &s = service();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.views.count(v))
        return PRINT_ERR_FAILED;
    Job job{v->title, v->image, "", (long)v->width, (long)v->height, 0, {}};
    bool failed = s.failures > 0;
    if (failed)
        s.failures--;
    else
        failed = !put_page(s, v, job.page);
    job.result = failed ? PRINT_ERR_FAILED : 0;

    std::string line = "print \"" + job.title + "\" " + std::to_string(job.width) + "x" +
                       std::to_string(job.height);
    if (failed)
        line += " -> failed";
    else if (!job.page.empty())
        line += " -> \"" + std::filesystem::path(job.page).filename().string() + "\"";
    host_transcript_write(line.c_str());

    s.jobs.push_back(job);
    Job &kept = s.jobs.back();
    kept.rec = {kept.title.c_str(), kept.width, kept.height, kept.image.c_str(), kept.page.c_str(), kept.result};
    return job.result;
}

short host_print_folder_set(const char *posixfolder)
{
    PrintService &s = service();
    std::error_code ec;
    if (posixfolder && !std::filesystem::is_directory(posixfolder, ec))
        return PATH_ERR_NO_FOLDER;
    std::lock_guard<std::mutex> g(s.lock);
    s.folder = posixfolder ? posixfolder : "";
    s.pages = 0;
    return 0;
}

void host_print_fail(long count)
{
    std::lock_guard<std::mutex> g(service().lock);
    service().failures = count > 0 ? count : 0;
}

long host_print_count(void)
{
    std::lock_guard<std::mutex> g(service().lock);
    return (long)service().jobs.size();
}

const t_host_print_job *host_print_get(long index)
{
    std::lock_guard<std::mutex> g(service().lock);
    auto &jobs = service().jobs;
    return index >= 0 && index < (long)jobs.size() ? &jobs[(size_t)index].rec : nullptr;
}

void host_print_clear(void)
{
    std::lock_guard<std::mutex> g(service().lock);
    service().jobs.clear();
}
