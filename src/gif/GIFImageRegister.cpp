// Registration with the platform's picture loading.
#include "gif/GIFImage.h"

#include "platform/Images.h"

// Makes .gif files loadable as platform pictures: the callback returns the still image, or a null
// one with the message in error when a GIFException occurs.
void RegisterGIFImage()
{
    RegisterPictureFormat(".gif", [](const AnsiString &fileName, AnsiString *error) {
        try {
            TGIFImage gif;
            gif.LoadFromFile(fileName);
            return gif.StillImage();
        } catch (const GIFException &e) {
            if (error)
                *error = e.what();
            return QImage();
        }
    });
}

void UnregisterGIFImage()
{
    UnregisterPictureFormat(".gif");
}
