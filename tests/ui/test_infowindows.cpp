// The small viewers and the address form on a real display: the address form's round trip through the settings tree (control characters removed), the image viewer's refusals, the text viewer's file and the About page.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cairo.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/net.h"
#include "base/xml.h"
#include "support/testutil.h"
#include "ui/aboutlicense.h"
#include "ui/imageview.h"
#include "ui/mxaddressform.h"
#include "ui/textframe.h"

// Opens the address form, picture viewer, text viewer and About dialog as real windows and checks
// what they store, show or refuse. The windows are steered through static members: a settings tree
// for the form, a message recorder for the picture viewer and a replacement for the About dialog's
// modal loop. These outlive a single window, so each must be set before the window needs it and is
// put back to null at the end of the test. Refusals of the picture viewer are collected in one
// shared list, which the tests clear before counting.
#define WXENV_PROGRAM "test_ui_infowindows"
#include "tests/ui/wxenv.h"

namespace {

// Gives "?" when the id is not found or the control holds no text, because the cast of a null
// pointer is null too. A missing field then fails the comparison instead of crashing the test.
wxString Field(wxWindow *form, int id) {
  wxWindow *w = form->FindWindow(id);
  // Combo boxes and text fields alike (the toolkit's class test takes a combo box for a text field).
  if (wxTextEntry *t = dynamic_cast<wxTextEntry *>(w)) return t->GetValue();
  return "?";
}

TEST(AddressForm, RoundTripThroughTheSettingsTree) {
  NEED_DISPLAY();
  mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "CMeridel");
  mxml_node_t *deep = mxmlNewElement(mxmlNewElement(root, "CNautiva"), "CUserInfo");  // not a direct child
  mxmlSetNodeText(mxmlGetElement(deep, "City"), 0, "Nowhere");
  // Must be set before a form is made: the fields are checked right after construction, with no
  // separate load call.
  mxAddressForm::testRoot = root;
  wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "form");
  mxAddressForm *form = new mxAddressForm(frame);
  EXPECT_EQ(Field(form, ID_ADDR_CITY), "") << "a CUserInfo deeper in the tree is not read";
  wxComboBox *country = wxDynamicCast(form->FindWindow(ID_ADDR_COUNTRY), wxComboBox);
  ASSERT_TRUE(country);
  EXPECT_EQ(country->GetCount(), 246u);
  EXPECT_EQ(country->GetString(0), "Unknown");
  EXPECT_EQ(country->GetString(245), "Ascension Island");
  // Typed texts, one with a line break and a tab that would keep the settings file from loading.
  wxDynamicCast(form->FindWindow(ID_ADDR_FNAME), wxTextCtrl)->ChangeValue(wxString::FromUTF8("J\xC3\xB6rg"));
  // ChangeValue sets the text without sending a text event, so SaveConfig has to pick it up from
  // the control itself.
  wxDynamicCast(form->FindWindow(ID_ADDR_ADDR1), wxTextCtrl)->ChangeValue("Quay 5\nBerth\t2");
  country->ChangeValue("Atlantis");
  form->SaveConfig();
  // MXML_DESCEND_FIRST looks only at the direct children of root. It therefore finds the element
  // SaveConfig made and passes over the one below CNautiva.
  mxml_node_t *info = mxmlFindElement(root, root, "CUserInfo", nullptr, nullptr, MXML_DESCEND_FIRST);
  ASSERT_TRUE(info);
  EXPECT_NE(info, deep);
  std::vector<std::string> order;
  // Collects element names only, since text nodes may lie between them. The comparison then fixes
  // both the set of fields and their order in the file.
  for (mxml_node_t *n = mxmlGetFirstChild(info); n; n = mxmlGetNextSibling(n))
    if (mxmlGetType(n) == MXML_ELEMENT) order.push_back(mxmlGetElement(n));
  EXPECT_EQ(order, (std::vector<std::string>{"FName", "LName", "Addr1", "Addr2", "City", "State", "Country", "Zip",
                                             "Phone"}));
  char *addr = mxmlGetNodeText(mxmlFindElement(info, info, "Addr1", nullptr, nullptr, MXML_DESCEND_FIRST));
  ASSERT_TRUE(addr);
  // The line break and the tab are dropped, not replaced by a space, so "5" and "Berth" join.
  EXPECT_STREQ(addr, "Quay 5Berth2");
  free(addr);
  // Written and read again: the file loads, and a new form shows what was stored.
  char *text = mxmlSaveAllocString(root, MXML_NO_CALLBACK);
  ASSERT_TRUE(text);
  // Only shows that the saved text parses. The second form below reads the tree in memory, which
  // testRoot still points to.
  mxml_node_t *again = mxmlLoadString(nullptr, text, MXML_OPAQUE_CALLBACK);
  free(text);
  ASSERT_TRUE(again) << "the saved settings load again";
  mxmlDelete(again);
  mxAddressForm *second = new mxAddressForm(frame);
  EXPECT_EQ(Field(second, ID_ADDR_FNAME), wxString::FromUTF8("J\xC3\xB6rg"));
  EXPECT_EQ(Field(second, ID_ADDR_COUNTRY), "Atlantis");
  EXPECT_EQ(Field(second, ID_ADDR_CITY), "");
  // Cleared before the tree is deleted, so that no later form reads freed nodes.
  mxAddressForm::testRoot = nullptr;
  frame->Destroy();
  mxmlDelete(root);
}

std::vector<std::string> messages;
// Stores one string per message as "caption: text", the form in which the expected lists below are
// written.
void Record(const char *text, const char *caption) { messages.push_back(std::string(caption) + ": " + text); }

// Builds a valid PNG of the given size in memory from a blank surface, so no picture file is
// needed.
std::string Png(int w, int h) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  std::string out;
  // Cairo may hand over the encoded bytes in several calls, so the callback appends to the string.
  cairo_surface_write_to_png_stream(
      s,
      [](void *closure, const unsigned char *data, unsigned int length) {
        ((std::string *)closure)->append((const char *)data, length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

TEST(ImageViewer, PicturesAndRefusals) {
  NEED_DISPLAY();
  ImageView::messageHook = Record;
  messages.clear();
  ImageView *v = new ImageView(nullptr, wxID_ANY, "Picture");
  std::string png = Png(40, 30);
  EXPECT_TRUE(v->LoadPNGData((unsigned char *)&png[0], (int)png.size()));
  ASSERT_TRUE(v->picture);
  EXPECT_EQ(v->picture->GetWidth(), 40);
  // 40 + 20 by 30 + 10 gives 60 x 40.
  EXPECT_EQ(v->area->GetSize(), wxSize(60, 40)) << "a small picture's area is 20 x 10 larger";
  EXPECT_FALSE(v->LoadPNGData(nullptr, 10));
  EXPECT_TRUE(v->picture) << "no data keeps the picture";
  EXPECT_TRUE(messages.empty());
  std::string gif = "GIF89a not a picture";
  // Unlike the null pointer above, bytes that are not a PNG drop the picture shown and report a
  // message.
  EXPECT_FALSE(v->LoadPNGData((unsigned char *)&gif[0], (int)gif.size()));
  EXPECT_FALSE(v->picture);
  // A header announcing 9000 x 9000 pixels is refused before anything is decoded.
  std::string huge = Png(1, 1);
  // In a PNG the width is stored big-endian in bytes 16 to 19 and the height in bytes 20 to 23.
  // 0x2328 is 35 * 256 + 40 = 9000.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x23, huge[19] = 0x28;
  huge[20] = 0, huge[21] = 0, huge[22] = 0x23, huge[23] = 0x28;
  EXPECT_FALSE(v->LoadPNGData((unsigned char *)&huge[0], (int)huge.size()));
  nvtest::TempDir dir;
  EXPECT_FALSE(v->LoadPNGFile(dir.file("absent.png").c_str()));
  EXPECT_FALSE(v->LoadPNGFile("/dev/zero")) << "a device is no picture and never blocks";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("p.png"), png));
  EXPECT_TRUE(v->LoadPNGFile(dir.file("p.png").c_str()));
  // One message each for the GIF, the huge header, the absent file and the device. The null data
  // and the two good loads add none.
  EXPECT_EQ(messages, std::vector<std::string>(4, "Image Error: Invalid image data."));
  messages.clear();
  // Other schemes than HTTP count as failed downloads, even where the file could be read locally.
  // The picture loaded from p.png stays.
  EXPECT_FALSE(v->LoadPNGUrl("file:///etc/passwd"));
  EXPECT_FALSE(v->LoadPNGUrl("ftp://127.0.0.1/x.png"));
  EXPECT_EQ(messages, std::vector<std::string>(2, "Image Download Error: Image download failed."));
  EXPECT_TRUE(v->picture) << "a failed download keeps the picture";
  v->Destroy();
  ImageView::messageHook = nullptr;
}

// Downloads from a loopback web server (Python's own file server): a PNG is shown, other bytes and
// a missing page are refused with their messages and keep the picture shown.
TEST(ImageViewer, DownloadsFromALoopbackServer) {
  NEED_DISPLAY();
  net_init();
  nvtest::TempDir www;
  ASSERT_TRUE(nvtest::WriteFile(www.file("chart.png"), Png(64, 48)));
  // The explicit length of 22 covers the 21 bytes written here and the terminating zero.
  ASSERT_TRUE(nvtest::WriteFile(www.file("chart.jpg"), std::string("\xff\xd8\xff\xe0 not a PNG at all", 22)));
  int port = nvtest::FreePort();
  nvtest::Process server({nvtest::Python(), "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                          "--directory", www.path()});
  // The server starts in its own process, so a request sent before it listens would fail for the
  // wrong reason.
  ASSERT_TRUE(nvtest::WaitForPort(port));
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  ImageView::messageHook = Record;
  messages.clear();
  ImageView *v = new ImageView(nullptr, wxID_ANY, "Picture");
  v->Show();
  EXPECT_TRUE(v->LoadPNGUrl((base + "chart.png").c_str()));
  ASSERT_TRUE(v->picture);
  EXPECT_EQ(v->picture->GetWidth(), 64);
  EXPECT_EQ(v->picture->GetHeight(), 48);
  EXPECT_TRUE(messages.empty());
  // The server answers this with an error status, so no picture data is accepted and the old
  // picture survives.
  EXPECT_FALSE(v->LoadPNGUrl((base + "missing.png").c_str()));
  EXPECT_TRUE(v->picture) << "a failed download keeps the picture";
  // Here the download itself succeeds and the bytes are refused afterwards. That takes the path of
  // invalid data, which clears the picture and gives the other message.
  EXPECT_FALSE(v->LoadPNGUrl((base + "chart.jpg").c_str()));
  EXPECT_FALSE(v->picture);
  EXPECT_EQ(messages, (std::vector<std::string>{"Image Download Error: Image download failed.",
                                                "Image Error: Invalid image data."}));
  v->Destroy();
  ImageView::messageHook = nullptr;
}

TEST(TextViewer, FileUnderItsName) {
  NEED_DISPLAY();
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("notes.txt"), "a\r\nb \xE9\r\n"));
  TextFrame *t = new TextFrame(nullptr, wxID_ANY, "");
  t->SetFile(dir.file("notes.txt").c_str());
  EXPECT_EQ(t->GetTitle(), "notes.txt");
  // "\r\n" becomes "\n", and the lone byte 0xE9, which is not valid UTF-8, becomes a space. Hence
  // the two spaces after "b".
  EXPECT_EQ(t->GetText(), "a\nb  \n");
  t->SetFile(dir.file("absent.txt").c_str());
  EXPECT_EQ(t->GetTitle(), "notes.txt") << "nothing changes for a missing file";
  t->SetText("\xC3\xA9t\xC3\xA9", "Summer");
  // Valid UTF-8 passes unchanged.
  EXPECT_EQ(t->GetText(), wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(t->GetTitle(), "Summer");
  t->Destroy();
}

TEST(About, PageNamesProductVersionSystemAndSupport) {
  NEED_DISPLAY();
  wxString page = aboutDialog::PageText("Linux 6.1 x86_64", "https://www.example.org/support");
  EXPECT_NE(page.Find("Nautiva KT Version 3.0.6"), wxNOT_FOUND);
  EXPECT_NE(page.Find("<td align=\"left\">Linux 6.1 x86_64</td>"), wxNOT_FOUND);
  EXPECT_NE(page.Find("<a href=\"https://www.example.org/support\">https://www.example.org/support</a>"), wxNOT_FOUND);
  EXPECT_NE(page.Find("<font face=\"Arial\" size=\"+1\">"), wxNOT_FOUND);
  // Static because the hook is a lambda without captures and could not reach a local variable.
  static wxString title;
  // Runs in place of the modal loop, which would wait for a user. It notes the title, closes the
  // dialog, and its 0 is what ShowModal returns below.
  aboutDialog::modalHook = [](aboutDialog *d) {
    title = d->GetTitle();
    d->doClose();
    return 0;
  };
  aboutDialog *dlg = new aboutDialog(nullptr, ID_WIN_ABOUT, "whatever caption");
  EXPECT_EQ(dlg->ShowModal(), 0);
  // The caption given to the constructor is not the one shown.
  EXPECT_EQ(title, "About Nautiva KT");
  aboutDialog::modalHook = nullptr;
  // Ended by the toolkit's deferred destruction.
  for (int i = 0; i < 50 && wxWindow::FindWindowById(ID_WIN_ABOUT); i++) wxTheApp->Yield(true);
  EXPECT_EQ(wxWindow::FindWindowById(ID_WIN_ABOUT), nullptr);
}

}  // namespace
