using Lumo;
using UnityEngine;

// Put this on a Quad and a clip.webm into Assets/StreamingAssets.
public class PlayVideo : MonoBehaviour
{
    void Start()
    {
        LumoVideo video = gameObject.AddComponent<LumoVideo>();
        video.loop = true;
        video.Open("clip.webm");
    }
}
